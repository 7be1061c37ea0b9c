#!/usr/bin/env bash
# Installs the dependencies, builds with warnings as errors and runs every test.
# CORVANE_SANITIZE=1 builds and runs the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_dependencies.sh"

if [ "${CORVANE_SANITIZE:-0}" = 1 ]; then
  build="$root/build-asan"
  extra=(-DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  build="$root/build"
  extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S "$root" -B "$build" -DCORVANE_WARNINGS_AS_ERRORS=ON "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
