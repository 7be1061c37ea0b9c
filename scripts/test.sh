#!/usr/bin/env bash
# Installs the dependencies, builds and runs the whole suite, once per leg.
#
#   bash scripts/test.sh                 the gcc leg
#   bash scripts/test.sh all             every leg, as CI runs them
#   bash scripts/test.sh LEG...          chosen legs, in the order given
#
# Legs, each in its own build folder:
#   tidy       clang-tidy over src/ (scripts/check_style.py tidy),     build-style/
#              each unit's findings kept: minutes of CPU the first
#              time, seconds after that
#   gcc        g++, Release, warnings as errors, the whole suite       build/
#   sanitize   the same suite under AddressSanitizer and               build-asan/
#              UndefinedBehaviorSanitizer (also: CORVANE_SANITIZE=1)
#   libcxx     clang 19 with libc++, warnings as errors, the whole     build-libcxx/
#              suite; GoogleTest is compiled from source alongside,
#              since Debian's is built against libstdc++
#   curl8      g++, Release, warnings as errors, the whole suite       build-curl8/
#              against bookworm-backports' libcurl 8.x (the line a Mac
#              build links), unpacked beside the system's 7.88
#   fuzz       the libFuzzer targets, each run FUZZ_SECONDS (30)       build-fuzz/
#
# The default is the quick one; the others rebuild everything with another
# compiler or instrumentation and mostly catch what a change rarely breaks.
# Every run starts with the quick checks of the source: the portability lint
# (scripts/lint_portability.py), the include layers (scripts/include_layers.py)
# and the layout (scripts/check_style.py format), then the documentation's
# relative links (scripts/check_doc_links.py). The bug patterns of
# clang-tidy are the tidy leg: the first run on a fresh checkout costs more
# CPU than the gcc leg's build, so a newcomer asks for it (or CI's all does).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(getconf _NPROCESSORS_ONLN)

legs=("$@")
if ((${#legs[@]} == 0)); then
  if [[ ${CORVANE_SANITIZE:-0} == 1 ]]; then legs=(sanitize); else legs=(gcc); fi
elif [[ ${legs[*]} == all ]]; then
  legs=(tidy gcc sanitize libcxx curl8 fuzz)
fi
for leg in "${legs[@]}"; do
  case $leg in
    tidy | gcc | sanitize | libcxx | curl8 | fuzz) ;;
    *) echo "unknown leg '$leg' (legs: tidy gcc sanitize libcxx curl8 fuzz, or all)" >&2; exit 2 ;;
  esac
done

# The 8.x libcurl lives in the leg's build folder, never over the system's.
libcurl8=$root/build-curl8/libcurl-backports
needs=()
for leg in "${legs[@]}"; do
  if [[ $leg == libcxx || $leg == fuzz ]]; then needs+=(clang); fi
  if [[ $leg == curl8 ]]; then needs+=(libcurl8 "$libcurl8"); fi
done
# bash 3.2, a Mac's, takes "${needs[@]}" of an empty array for an unset
# variable under set -u; this spelling expands to nothing there.
bash "$root/scripts/install_dependencies.sh" ${needs[@]+"${needs[@]}"}

# A Linux-only path in the program or its tests passes every leg here and
# fails on a Mac; finding it takes a second, so it comes before any build.
echo "== portability lint"
python3 "$root/scripts/lint_portability.py"
# An include that runs back up hides the layers; the script names each one.
echo "== include layers"
python3 "$root/scripts/include_layers.py" "$root/src"
# The layout .clang-format declares: one pass of clang-format, seconds.
echo "== format"
python3 "$root/scripts/check_style.py" format
# A heading reworded or a topic moved breaks the links into it without a word.
echo "== doc links"
python3 "$root/scripts/check_doc_links.py"

build_and_test() {
  local build=$1
  shift
  cmake -S "$root" -B "$build" -DCORVANE_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$build" -j"$jobs"
  # What the built program loads, as it reports it, in every leg's log.
  "$build/tests/corvane-library-versions"
  (cd "$build" && ctest --output-on-failure -j"$jobs")
}

run_leg() {
  case $1 in
    tidy)
      # The bug patterns .clang-tidy declares; build-style/ keeps each unit's
      # findings until one of its inputs changes.
      STYLE_JOBS=$jobs python3 "$root/scripts/check_style.py" tidy
      ;;
    gcc)
      build_and_test "$root/build" -DCMAKE_BUILD_TYPE=Release
      ;;
    sanitize)
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build_and_test "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
      ;;
    libcxx)
      build_and_test "$root/build-libcxx" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
        -DCORVANE_GTEST_SOURCE_DIR=/usr/src/googletest
      ;;
    curl8)
      # The headers and library of the unpacked package, found before the
      # system's; CMake writes the library's folder into the binaries' run
      # path, so the tests load it rather than the system's 7.88.
      local triplet
      triplet=$(gcc -print-multiarch)
      build_and_test "$root/build-curl8" -DCMAKE_BUILD_TYPE=Release -DCURL_NO_CURL_CMAKE=ON \
        -DCURL_INCLUDE_DIR="$libcurl8/usr/include/$triplet" \
        -DCURL_LIBRARY="$libcurl8/usr/lib/$triplet/libcurl.so" \
        -DCORVANE_REQUIRED_LIBCURL_VERSION="$(sed 's/-.*//' "$libcurl8/VERSION")"
      ;;
    fuzz)
      FUZZ_SECONDS=${FUZZ_SECONDS:-30} FUZZ_PARALLEL=${FUZZ_PARALLEL:-$jobs} CXX=clang++-19 \
        FUZZ_BUILD_DIR="$root/build-fuzz" bash "$root/fuzz/run_fuzzers.sh"
      ;;
  esac
}

for leg in "${legs[@]}"; do
  echo "== $leg"
  started=$SECONDS
  run_leg "$leg"
  echo "== $leg passed in $((SECONDS - started)) s"
done
