#!/usr/bin/env bash
# Download throughput, CPU and peak memory of the installer's download path,
# side by side with the curl command-line tool fetching the same bodies from
# the same loopback server: over plain HTTP, and over HTTPS with the image's
# SHA-256 and size listed, so ours hashes while curl does not (sha256sum on
# curl's file is timed beside it).
#
#   bench/download_benchmark.sh
#
# Environment:
#   SIZES        sizes to run, from "10m 100m 1g" (default: all three)
#   SCHEMES      "http", "https" or both (default: both)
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
SCHEMES="${SCHEMES:-http https}"
ROUNDS="${ROUNDS:-3}"
RUN_TIMEOUT="${RUN_TIMEOUT:-300}"
DRIVER="$BUILD_DIR/bench/corvane-download-bench"
TIME_FORMAT='%e %U %S %M'

declare -A SIZE_BYTES=([10m]=$((10 * 1024 * 1024)) [100m]=$((100 * 1024 * 1024)) [1g]=$((1024 * 1024 * 1024)))
for size in $SIZES; do
  [[ -n "${SIZE_BYTES[$size]:-}" ]] || { echo "unknown size '$size' (choose from: 10m 100m 1g)" >&2; exit 2; }
done
[[ "$ROUNDS" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive integer" >&2; exit 2; }
for scheme in $SCHEMES; do
  [[ $scheme == http || $scheme == https ]] || { echo "unknown scheme '$scheme' (choose from: http https)" >&2; exit 2; }
done

source "$ROOT/bench/bench_support.sh"
build_driver corvane-download-bench

SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench.XXXXXX")"
cleanup() {
  stop_local_services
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
bash "$ROOT/testing/support/make_test_certs.sh" "$SCRATCH/pki"

start_local_service "$SCRATCH/routes.json" "$SCRATCH/port-http"
start_local_service "$SCRATCH/routes.json" "$SCRATCH/port-https" \
  --tls-cert "$SCRATCH/pki/server.pem" --tls-key "$SCRATCH/pki/server.key"
declare -A BASE=([http]="http://127.0.0.1:$(cat "$SCRATCH/port-http")"
                 [https]="https://127.0.0.1:$(cat "$SCRATCH/port-https")")

# The generated bodies are known in advance (a 251-byte cycle), so their
# digests are what a release list would carry for them.
declare -A SHA256
for size in $SIZES; do
  SHA256[$size]=$(python3 -c '
import hashlib, sys
left, block, h = int(sys.argv[1]), bytes(range(251)) * 4177, hashlib.sha256()
while left:
    piece = block[:min(left, len(block))]
    h.update(piece)
    left -= len(piece)
print(h.hexdigest())' "${SIZE_BYTES[$size]}")
done

mkdir -p "$SCRATCH/tmpdir" "$SCRATCH/curl-home"
OURS_FILE="$SCRATCH/tmpdir/corvane-installer/bench.bin"
CURL_FILE="$SCRATCH/curl.bin"

# measure TOOL SCHEME SIZE FILE: appends "tool scheme size bytes wall user sys
# rss_kib". Wall time comes from the shell's microsecond clock, because
# /usr/bin/time's %e only has 10 ms steps, too coarse for the 10 MiB body; %e
# is kept as a cross-check in the raw log. Over HTTPS ours is given the
# digest and size a release list would carry, and curl trusts the same root.
measure() {
  local tool=$1 scheme=$2 size=$3 file=$4 url="${BASE[$2]}/$3" status=0 start end
  local -a command
  case $tool in
    ours)
      command=("$DRIVER" "$url" bench.bin)
      if [[ $scheme == https ]]; then
        command+=(--roots "$SCRATCH/pki/ca.pem" --sha256 "${SHA256[$size]}" --size "${SIZE_BYTES[$size]}")
      fi
      rm -f "$file" ;;
    curl)
      command=(curl -s -o "$file" "$url")
      if [[ $scheme == https ]]; then command+=(--cacert "$SCRATCH/pki/ca.pem"); fi
      rm -f "$file" ;;
    sha256sum)
      command=(sha256sum "$file") ;;
  esac
  start=$EPOCHREALTIME
  TMPDIR="$SCRATCH/tmpdir" CURL_HOME="$SCRATCH/curl-home" HOME="$SCRATCH/curl-home" \
    XDG_CONFIG_HOME="$SCRATCH/curl-home" timeout "$RUN_TIMEOUT" \
    /usr/bin/time -o "$SCRATCH/time.out" -f "$TIME_FORMAT" "${command[@]}" 2>/dev/null >"$SCRATCH/run.out" ||
    status=$?
  end=$EPOCHREALTIME
  if ((status != 0)); then
    echo "$tool failed on $scheme $size (exit $status): $(cat "$SCRATCH/run.out")" >&2
    exit 1
  fi
  if [[ $tool == sha256sum ]]; then
    [[ $(cut -d' ' -f1 "$SCRATCH/run.out") == "${SHA256[$size]}" ]] ||
      { echo "curl's $size file does not have the expected digest" >&2; exit 1; }
  else
    local got
    got=$(stat -c %s "$file")
    if ((got != SIZE_BYTES[$size])); then
      echo "$tool wrote $got bytes for $size, expected ${SIZE_BYTES[$size]}" >&2
      exit 1
    fi
  fi
  local e u s m
  read -r e u s m <"$SCRATCH/time.out"
  local wall
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  echo "$tool $scheme $size ${SIZE_BYTES[$size]} $wall $u $s $m $e" >>"$SCRATCH/results"
  printf '  %-9s %-5s %-5s round %d: %8.3f s wall (%s s by time), %s s user, %s s sys, %s KiB peak\n' \
    "$tool" "$scheme" "$size" "$round" "$wall" "$e" "$u" "$s" "$m" >&2
}

: >"$SCRATCH/results"
for scheme in $SCHEMES; do
  for size in $SIZES; do
    for round in $(seq "$ROUNDS"); do
      # Swapping who goes first each round spreads page-cache and CPU-frequency
      # effects across both tools instead of handing them to one.
      if ((round % 2)); then order="ours curl"; else order="curl ours"; fi
      for tool in $order; do
        if [[ $tool == ours ]]; then file=$OURS_FILE; else file=$CURL_FILE; fi
        measure "$tool" "$scheme" "$size" "$file"
      done
      if [[ $scheme == https ]]; then measure sha256sum "$scheme" "$size" "$CURL_FILE"; fi
      if ((round == 1)) && ! cmp -s "$OURS_FILE" "$CURL_FILE"; then
        echo "the two tools wrote different bytes for $scheme $size" >&2
        exit 1
      fi
      rm -f "$OURS_FILE" "$CURL_FILE"
    done
  done
done

awk -v sizes="$SIZES" -v schemes="$SCHEMES" '
  function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    key = $1 SUBSEP $2 SUBSEP $3
    rate[key] = rate[key] " " ($4 / $5 / 1e6)
    cpu[key] = cpu[key] " " ($6 + $7)
    if ($8 > rss[key]) rss[key] = $8
  }
  END {
    printf "%-6s %-6s %-10s %12s %12s %14s %12s\n", "scheme", "size", "tool", "MB/s (med)", "CPU s (med)", "peak RSS MiB", "ours/curl"
    ns = split(schemes, scheme_order, " ")
    n = split(sizes, order, " ")
    for (k = 1; k <= ns; k++) for (i = 1; i <= n; i++) {
      sc = scheme_order[k]; s = order[i]
      o = "ours" SUBSEP sc SUBSEP s; c = "curl" SUBSEP sc SUBSEP s; h = "sha256sum" SUBSEP sc SUBSEP s
      ours = median(rate[o]); peer = median(rate[c])
      label = sc == "https" ? "ours+hash" : "ours"
      printf "%-6s %-6s %-10s %12.0f %12.2f %14.1f %12.2f\n", sc, s, label, ours, median(cpu[o]), rss[o] / 1024, ours / peer
      printf "%-6s %-6s %-10s %12.0f %12.2f %14.1f %12s\n", sc, s, "curl", peer, median(cpu[c]), rss[c] / 1024, ""
      if (h in cpu) {
        printf "%-6s %-6s %-10s %12s %12.2f %14.1f %12s\n", sc, s, "sha256sum", "", median(cpu[h]), rss[h] / 1024, ""
        printf "%-6s %-6s %-10s %12s %12.2f %14s %12s\n", sc, s, "curl+sum", "", median(cpu[c]) + median(cpu[h]), "", ""
      }
    }
  }' "$SCRATCH/results"
