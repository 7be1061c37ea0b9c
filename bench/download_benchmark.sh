#!/usr/bin/env bash
# Download throughput, CPU and peak memory of the installer's download path,
# side by side with the curl command-line tool fetching the same bodies from
# the same loopback server.
#
#   bench/download_benchmark.sh
#
# Environment:
#   SIZES        sizes to run, from "10m 100m 1g" (default: all three)
#   ROUNDS       rounds per size, each running both tools (default: 3)
#   BUILD_DIR    where the Release build of the driver lives
#                (default: <repo>/build-bench)
#   RUN_TIMEOUT  seconds one download may take before the run is abandoned
#                (default: 300)
#
# Only 127.0.0.1 is ever contacted: the server binds there, and proxies and
# curl configuration files are kept out of every run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
SIZES="${SIZES:-10m 100m 1g}"
ROUNDS="${ROUNDS:-3}"
RUN_TIMEOUT="${RUN_TIMEOUT:-300}"
DRIVER="$BUILD_DIR/bench/corvane-download-bench"
TIME_FORMAT='%e %U %S %M'

declare -A SIZE_BYTES=([10m]=$((10 * 1024 * 1024)) [100m]=$((100 * 1024 * 1024)) [1g]=$((1024 * 1024 * 1024)))
for size in $SIZES; do
  [[ -n "${SIZE_BYTES[$size]:-}" ]] || { echo "unknown size '$size' (choose from: 10m 100m 1g)" >&2; exit 2; }
done
[[ "$ROUNDS" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive integer" >&2; exit 2; }

# A proxy variable would send curl (not our driver, which disables proxies)
# somewhere other than loopback; a .curlrc could change what curl does.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

if [[ ! -x /usr/bin/time ]]; then
  echo "installing the 'time' package for /usr/bin/time" >&2
  apt-get install -y time >/dev/null
fi

# Compiler chatter only matters when the build fails.
build() {
  local log
  log="$(mktemp)"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "build failed" >&2
    exit 1
  fi
  rm -f "$log"
}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  build cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=ON
fi
# Always asked for: a no-op when up to date, and a stale driver would
# silently benchmark old code.
build cmake --build "$BUILD_DIR" --target corvane-download-bench

SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench.XXXXXX")"
SERVER_PID=""
cleanup() {
  if [[ -n "$SERVER_PID" ]]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat >"$SCRATCH/routes.json" <<EOF
{
  "/10m": {"body_size": ${SIZE_BYTES[10m]}},
  "/100m": {"body_size": ${SIZE_BYTES[100m]}},
  "/1g": {"body_size": ${SIZE_BYTES[1g]}}
}
EOF
python3 "$ROOT/tests/support/fake_service.py" --routes "$SCRATCH/routes.json" --port-file "$SCRATCH/port" \
  >/dev/null 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do
  [[ -s "$SCRATCH/port" ]] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "server failed to start" >&2; exit 1; }
  sleep 0.1
done
[[ -s "$SCRATCH/port" ]] || { echo "server did not report its port" >&2; exit 1; }
BASE="http://127.0.0.1:$(cat "$SCRATCH/port")"

mkdir -p "$SCRATCH/tmpdir" "$SCRATCH/curl-home"
OURS_FILE="$SCRATCH/tmpdir/corvane-installer/bench.bin"
CURL_FILE="$SCRATCH/curl.bin"

# measure TOOL SIZE OUTFILE: appends "tool size bytes wall user sys rss_kib".
# Wall time comes from the shell's microsecond clock, because /usr/bin/time's
# %e only has 10 ms steps, too coarse for the 10 MiB body; %e is kept as a
# cross-check in the raw log.
measure() {
  local tool=$1 size=$2 file=$3 url="$BASE/$2" status=0 start end
  rm -f "$file"
  start=$EPOCHREALTIME
  if [[ $tool == ours ]]; then
    TMPDIR="$SCRATCH/tmpdir" timeout "$RUN_TIMEOUT" /usr/bin/time -o "$SCRATCH/time.out" -f "$TIME_FORMAT" \
      "$DRIVER" "$url" bench.bin 2>/dev/null >"$SCRATCH/run.out" || status=$?
  else
    CURL_HOME="$SCRATCH/curl-home" HOME="$SCRATCH/curl-home" XDG_CONFIG_HOME="$SCRATCH/curl-home" \
      timeout "$RUN_TIMEOUT" /usr/bin/time -o "$SCRATCH/time.out" -f "$TIME_FORMAT" \
      curl -s -o "$file" "$url" 2>/dev/null >"$SCRATCH/run.out" || status=$?
  fi
  end=$EPOCHREALTIME
  if ((status != 0)); then
    echo "$tool failed on $size (exit $status): $(cat "$SCRATCH/run.out")" >&2
    exit 1
  fi
  local got
  got=$(stat -c %s "$file")
  if ((got != SIZE_BYTES[$size])); then
    echo "$tool wrote $got bytes for $size, expected ${SIZE_BYTES[$size]}" >&2
    exit 1
  fi
  local e u s m
  read -r e u s m <"$SCRATCH/time.out"
  local wall
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  echo "$tool $size ${SIZE_BYTES[$size]} $wall $u $s $m $e" >>"$SCRATCH/results"
  printf '  %-5s %-5s round %d: %8.3f s wall (%s s by time), %s s user, %s s sys, %s KiB peak\n' \
    "$tool" "$size" "$round" "$wall" "$e" "$u" "$s" "$m" >&2
}

: >"$SCRATCH/results"
for size in $SIZES; do
  for round in $(seq "$ROUNDS"); do
    # Swapping who goes first each round spreads page-cache and CPU-frequency
    # effects across both tools instead of handing them to one.
    if ((round % 2)); then order="ours curl"; else order="curl ours"; fi
    for tool in $order; do
      if [[ $tool == ours ]]; then measure ours "$size" "$OURS_FILE"; else measure curl "$size" "$CURL_FILE"; fi
    done
    if ((round == 1)) && ! cmp -s "$OURS_FILE" "$CURL_FILE"; then
      echo "the two tools wrote different bytes for $size" >&2
      exit 1
    fi
    rm -f "$OURS_FILE" "$CURL_FILE"
  done
done

awk -v sizes="$SIZES" '
  function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    key = $1 SUBSEP $2
    rate[key] = rate[key] " " ($3 / $4 / 1e6)
    cpu[key] = cpu[key] " " ($5 + $6)
    if ($7 > rss[key]) rss[key] = $7
  }
  END {
    printf "%-6s %-6s %12s %12s %14s %12s\n", "size", "tool", "MB/s (med)", "CPU s (med)", "peak RSS MiB", "ours/curl"
    n = split(sizes, order, " ")
    for (i = 1; i <= n; i++) {
      s = order[i]
      ours = median(rate["ours" SUBSEP s]); peer = median(rate["curl" SUBSEP s])
      printf "%-6s %-6s %12.0f %12.2f %14.1f %12.2f\n", s, "ours", ours, median(cpu["ours" SUBSEP s]), rss["ours" SUBSEP s] / 1024, ours / peer
      printf "%-6s %-6s %12.0f %12.2f %14.1f %12s\n", s, "curl", peer, median(cpu["curl" SUBSEP s]), rss["curl" SUBSEP s] / 1024, ""
    }
  }' "$SCRATCH/results"
