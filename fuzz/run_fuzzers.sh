#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time on a scratch
# copy of its seed corpus, so the committed seeds never grow.
#
#   fuzz/run_fuzzers.sh [target...]      targets: release_list release_tag script_escape gzip link_header web_page request_limit certificate_names
#
# Environment:
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_PARALLEL  targets run at once (default 1; one core each)
#   FUZZ_BUILD_DIR build directory (default <repo>/build-fuzz)
#   FUZZ_WORK_DIR  where corpora, logs and findings go (default a new temp dir)
#   CXX            clang++ to use (default clang++-19 when present, else clang++)
# Exits non-zero when any target found something or failed to run.
set -euo pipefail

fuzz_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$fuzz_dir")
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-1}
work=${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz.XXXXXX")}

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(release_list release_tag script_escape gzip link_header web_page request_limit certificate_names)
fi

# libstdc++ 12 hands std::expected only to clang 19 or newer.
cxx=${CXX:-}
if [[ -z $cxx ]]; then
  if command -v clang++-19 >/dev/null; then cxx=clang++-19; else cxx=clang++; fi
fi

cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCORVANE_FUZZ=ON \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel 2 --target "${targets[@]/%/_fuzzer}"

run_target() {
  local name=$1
  local dir=$work/$name
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/findings"
  cp -R "$fuzz_dir/corpus/$name/." "$dir/corpus/"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$dir/findings/")
  if [[ -f $fuzz_dir/$name.dict ]]; then options+=(-dict="$fuzz_dir/$name.dict"); fi
  local status=0
  "$build/fuzz/${name}_fuzzer" "${options[@]}" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

running=0
for name in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzzing $name for ${seconds}s (log: $work/$name/log)"
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=0
printf '\n%-15s %14s %9s  %s\n' target executions findings status
for name in "${targets[@]}"; do
  dir=$work/$name
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | tail -n 1 | grep -o '[0-9]*$' || true)
  findings=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) | wc -l)
  status=$(cat "$dir/status")
  printf '%-15s %14s %9s  %s\n' "$name" "${executions:-?}" "$findings" "$status"
  if ((findings > 0 || status != 0)); then
    failed=1
    find "$dir/findings" -type f -exec printf '  %s\n' {} +
  fi
done
echo "work directory: $work"
exit "$failed"
