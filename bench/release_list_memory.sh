#!/usr/bin/env bash
# Peak memory and time of reading the release list through the installer's
# own path (fetch_latest_release: streamed, capped, no tree), side by side
# with a plain nlohmann reader of the same body (whole body, then
# json::parse into a tree, no cap), on hostile and ordinary lists.
#
#   bench/release_list_memory.sh
#
# Lists, served by tests/support/fake_service.py on 127.0.0.1 (the gzip ones
# are made once and served as they are, with Content-Encoding: gzip):
#   bomb        gzip, 150 MB decoded: "[" + {"a":[]}, x 16.7 M + "{}]"
#   flood       gzip, 2 GiB of spaces + "[]" (no peer: it would hold 2 GiB)
#   objects     30 MiB of small release objects, plain
#   string_top  one 15 MiB string as the whole document, plain
#   string_name one release whose name is a 15 MiB string, plain
#   realistic   30 releases with 8 assets each, gzip
# and four where nlohmann itself would hold the most (it keeps the text of
# the current token until the next string or number, and copies it into its
# message when a fault follows), which the 1 MiB token limit cuts short:
#   arrays      20 MiB of "[],\n" and no string or number, plain
#   number      one 15 MiB number that overflows, plain
#   string_bad  a 15 MiB string ending in a raw control character, plain
#   token_bad   the most the limit lets through: a string of 1 MiB, then
#               1 MiB of ",[]", then a bad literal, plain
#   token_kept  a release whose name and installer URL are 1 MiB each, so
#               the longest values the limit allows are kept, plain
#
# Environment:
#   CASES             cases to run (default: all, in the order above)
#   BUILD_DIR         Release build of the driver (default: <repo>/build-bench)
#   BODY_DIR          where generated bodies are kept between runs
#                     (default: $BUILD_DIR/release-list-bodies)
#   PEER_MEMORY_MIB   address-space cap for the peer, so a tree of gigabytes
#                     cannot take the machine down (default: 8192)
#   RUN_TIMEOUT       seconds one run may take (default: 300)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
BODY_DIR="${BODY_DIR:-$BUILD_DIR/release-list-bodies}"
CASES="${CASES:-bomb flood objects string_top string_name realistic arrays number string_bad token_bad token_kept}"
PEER_MEMORY_MIB="${PEER_MEMORY_MIB:-8192}"
RUN_TIMEOUT="${RUN_TIMEOUT:-300}"
DRIVER="$BUILD_DIR/bench/corvane-release-list-bench"

source "$ROOT/bench/bench_support.sh"
build_driver corvane-release-list-bench

# Bodies are generated in Python but compressed by gzip(1), which is far
# faster on the 2 GiB flood; each is written under a temporary name so an
# interrupted run never leaves half a body behind.
mkdir -p "$BODY_DIR"
make_body() {
  local name=$1 compress=$2 file="$BODY_DIR/$1"
  [[ -s "$file" ]] && return 0
  echo "generating $name" >&2
  if [[ $compress == gzip ]]; then
    python3 - "$name" <<'PY' | gzip -6 -n >"$file.tmp"
import sys
out = sys.stdout.buffer
name = sys.argv[1]
if name == "bomb":
    out.write(b"[")
    block = b'{"a":[]},' * 100_000
    for _ in range(167):
        out.write(block)
    out.write(b"{}]")
elif name == "flood":
    block = b" " * (1 << 20)
    for _ in range(2048):
        out.write(block)
    out.write(b"[]")
elif name == "realistic":
    import json
    releases = []
    for i in range(30):
        version = "1.%d.%d" % (6 - i // 10, 30 - i)
        assets = [{"name": "corvane-%s-%s" % (version, kind), "url": "https://releases.corvane.invalid/assets/%d%02d" % (i, n),
                   "size": 80_000_000 + n * 1000, "digest": "sha256:" + ("%064x" % (i * 100 + n)),
                   "content_type": "application/octet-stream", "download_count": 1000 * n, "state": "uploaded"}
                  for n, kind in enumerate(["mac-arm64.dmg", "mac-x64.dmg", "win-x64.msi", "win-arm64.msi",
                                            "linux-x64.tar.gz", "linux-arm64.tar.gz", "checksums.txt", "notes.md"])]
        releases.append({"tag_name": "v" + version, "name": "corvane " + version, "draft": False,
                         "prerelease": i % 7 == 0, "created_at": "2026-11-%02dT10:00:00Z" % (i % 28 + 1),
                         "body": "Changes in this release:\n" + "\n".join("- fixed item %d" % k for k in range(40)),
                         "assets": assets})
    out.write(json.dumps(releases, indent=2).encode())
PY
  else
    python3 - "$name" >"$file.tmp" <<'PY'
import sys
out = sys.stdout.buffer
name = sys.argv[1]
big = b"x" * (15 << 20)
if name == "objects":
    item = b'{"tag_name":"v1.0.0","draft":false,"n":1},'
    count = (30 << 20) // len(item)
    out.write(b"[" + item * count + b'{"tag_name":"v2.0.0"}]')
elif name == "string_top":
    out.write(b'"' + big + b'"')
elif name == "string_name":
    out.write(b'[{"tag_name":"v2.0.0","name":"' + big + b'","assets":[{"name":"a.dmg","url":"u"}]}]')
elif name == "arrays":
    out.write(b"[" + b"[],\n" * (5 << 20) + b"[]]")
elif name == "number":
    out.write(b"[" + b"1" * (15 << 20) + b"]")
elif name == "string_bad":
    out.write(b'["' + big + b'\x01"]')
elif name == "token_kept":
    top = b"y" * (1 << 20)
    out.write(b'[{"tag_name":"v2.0.0","name":"' + top + b'","assets":[{"name":"a.dmg","url":"' + top + b'"}]}]')
elif name == "token_bad":
    out.write(b'["' + b"x" * (1 << 20) + b'"' + b",[]" * ((1 << 20) // 3 - 1) + b",x]")
PY
  fi
  mv "$file.tmp" "$file"
}

declare -A ENCODING=([bomb]=gzip [flood]=gzip [objects]=plain [string_top]=plain [string_name]=plain
  [realistic]=gzip [arrays]=plain [number]=plain [string_bad]=plain [token_bad]=plain [token_kept]=plain)
declare -A PEER=([bomb]=yes [flood]=no [objects]=yes [string_top]=yes [string_name]=yes [realistic]=yes
  [arrays]=yes [number]=yes [string_bad]=yes [token_bad]=yes [token_kept]=yes)
for name in $CASES; do
  [[ -n "${ENCODING[$name]:-}" ]] || { echo "unknown case '$name'" >&2; exit 2; }
  make_body "$name" "${ENCODING[$name]}"
done

SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/corvane-list-bench.XXXXXX")"
cleanup() {
  stop_local_services
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 - "$BODY_DIR" "$SCRATCH/routes.json" $CASES <<'PY'
import json, sys
body_dir, routes_file, names = sys.argv[1], sys.argv[2], sys.argv[3:]
gzipped = {"bomb", "flood", "realistic"}
routes = {}
for name in names:
    route = {"body_file": "%s/%s" % (body_dir, name)}
    if name in gzipped:
        route["headers"] = [["Content-Encoding", "gzip"]]
    routes["/%s/releases" % name] = route
json.dump(routes, open(routes_file, "w"))
PY
start_local_service "$SCRATCH/routes.json" "$SCRATCH/port"
BASE="http://127.0.0.1:$(cat "$SCRATCH/port")"

# measure TOOL CASE: one line "case tool wall rss_kib result..." in results.
measure() {
  local tool=$1 name=$2 status=0 start end limit=unlimited
  [[ $tool == peer ]] && limit=$((PEER_MEMORY_MIB * 1024))
  start=$EPOCHREALTIME
  (ulimit -v "$limit"; exec timeout "$RUN_TIMEOUT" /usr/bin/time -o "$SCRATCH/time.out" -f '%e %M' \
    "$DRIVER" "$tool" "$BASE/$name") >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" || status=$?
  end=$EPOCHREALTIME
  local result rss
  result=$(head -c 200 "$SCRATCH/run.out" | head -n 1)
  if ((status != 0)); then
    result="exit $status${result:+: $result} $(grep -m1 -o 'bad_alloc\|Killed\|terminate[^;]*' "$SCRATCH/run.err" || true)"
  fi
  rss=$(awk 'END { print $2 }' "$SCRATCH/time.out" 2>/dev/null || echo "?")
  local wall
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$tool" "$wall" "${rss:-?}" "$result" >>"$SCRATCH/results"
  printf '  %-11s %-4s %7s s %10s KiB  %s\n' "$name" "$tool" "$wall" "${rss:-?}" "$result" >&2
}

: >"$SCRATCH/results"
for name in $CASES; do
  measure ours "$name"
  if [[ ${PEER[$name]} == yes ]]; then measure peer "$name"; fi
done

printf '\n%-11s %9s %14s %8s %14s %8s  %s\n' case "served" "ours RSS MiB" "ours s" "peer RSS MiB" "peer s" "ours gave"
awk -F '\t' -v dir="$BODY_DIR" '
  { key = $1; if ($2 == "ours") { order[++n] = key; ow[key] = $3; orss[key] = $4; res[key] = $5 } else { pw[key] = $3; prss[key] = $4; pres[key] = $5 } }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]
      cmd = "stat -c %s " dir "/" k; cmd | getline size; close(cmd)
      peer_rss = (k in prss) ? (prss[k] ~ /^[0-9]+$/ ? sprintf("%.1f", prss[k] / 1024) : prss[k]) : "skipped"
      peer_s = (k in pw) ? pw[k] : "-"
      if ((k in pres) && pres[k] ~ /^exit/) peer_rss = peer_rss " (" pres[k] ")"
      served = size >= 1048576 ? sprintf("%.1f MiB", size / 1048576) : sprintf("%.0f KiB", size / 1024)
      printf "%-11s %9s %14.1f %8s %14s %8s  %s\n", k, served, orss[k] / 1024, ow[k], peer_rss, peer_s, res[k]
    }
  }' "$SCRATCH/results"
