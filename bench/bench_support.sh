# Shared by the benchmark scripts; sourced, not run. Expects ROOT and
# BUILD_DIR to be set.

# A proxy variable would send a peer (not our drivers, which disable proxies)
# somewhere other than loopback.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

if [[ ! -x /usr/bin/time ]]; then
  echo "installing the 'time' package for /usr/bin/time" >&2
  apt-get install -y time >/dev/null
fi

# Compiler chatter only matters when the build fails.
quiet_build() {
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

# build_driver TARGET: a Release build of one benchmark driver in BUILD_DIR.
# Always asked for: a no-op when up to date, and a stale driver would
# silently benchmark old code.
build_driver() {
  if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    quiet_build cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
      -DCORVANE_BUILD_BENCHMARKS=ON
  fi
  quiet_build cmake --build "$BUILD_DIR" --target "$1"
}

# start_local_service ROUTES PORT_FILE [fake_service options]: starts the test
# server on 127.0.0.1 and waits for its port; stop_local_services ends every
# one started.
LOCAL_SERVICE_PIDS=()
start_local_service() {
  local routes=$1 port_file=$2
  shift 2
  python3 "$ROOT/testing/support/fake_service.py" --routes "$routes" --port-file "$port_file" "$@" >/dev/null 2>&1 &
  LOCAL_SERVICE_PIDS+=($!)
  for _ in $(seq 100); do
    [[ -s "$port_file" ]] && return 0
    kill -0 "${LOCAL_SERVICE_PIDS[-1]}" 2>/dev/null || { echo "server failed to start" >&2; exit 1; }
    sleep 0.1
  done
  echo "server did not report its port" >&2
  exit 1
}
stop_local_services() {
  local pid
  for pid in "${LOCAL_SERVICE_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
