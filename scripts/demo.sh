#!/usr/bin/env bash
# Runs the installer's whole flow on this machine: a local release service over
# TLS on 127.0.0.1 with a sample release list and disk image, the program built
# against that service and a test root made here, and stand-in platform tools
# that print what a Mac would show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_dependencies.sh"

port=${CORVANE_DEMO_PORT:-18443}
work="$root/build-demo"
mkdir -p "$work/run"
bash "$root/testing/support/make_test_certs.sh" "$work/pki"

cmake -S "$root" -B "$work/build" -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF \
  -DCORVANE_RELEASE_SERVICE_BASE_URL="https://127.0.0.1:$port" \
  -DCORVANE_TRUSTED_ROOTS_PEM="$work/pki/ca.pem" >/dev/null
cmake --build "$work/build" -j"$(getconf _NPROCESSORS_ONLN)" --target corvane-installer corvane-release-check

# The sample image, and the size and digest the list gives for it, as a
# publisher's release lists them.
digest=$(/usr/bin/python3 - "$work/run/corvane-1.5.2-arm64.dmg" <<'PY'
import hashlib, sys
block = bytes(range(256)) * 4096
digest = hashlib.sha256()
with open(sys.argv[1], "wb") as image:
    for _ in range(48000000 // len(block)):
        image.write(block)
        digest.update(block)
print(digest.hexdigest())
PY
)
size=$(wc -c <"$work/run/corvane-1.5.2-arm64.dmg" | tr -d ' ')

# A draft, a pre-release and an old release come first: the installer must
# pass over them to the first production release at or above 1.3.50.
cat >"$work/run/releases.json" <<JSON
[{"tag_name": "v2.0.0", "name": "corvane 2.0.0 (draft)", "draft": true, "assets": []},
 {"tag_name": "v1.9.0-rc.1", "name": "corvane 1.9.0 RC", "prerelease": true, "assets": []},
 {"tag_name": "v1.5.2", "name": "corvane 1.5.2", "draft": false, "prerelease": false,
  "assets": [{"name": "checksums.txt", "url": "https://127.0.0.1:$port/assets/1"},
             {"name": "corvane-1.5.2-arm64.dmg", "url": "https://127.0.0.1:$port/assets/2",
              "size": $size, "digest": "sha256:$digest"}]},
 {"tag_name": "v1.3.12", "name": "corvane 1.3.12", "assets": []}]
JSON
cat >"$work/run/routes.json" <<JSON
{"/releases": {"headers": [["Content-Type", "application/json"]], "body_file": "$work/run/releases.json"},
 "/assets/2": {"body_file": "$work/run/corvane-1.5.2-arm64.dmg", "chunk_size": 65536}}
JSON

rm -f "$work/run/port"
/usr/bin/python3 "$root/testing/support/fake_service.py" --routes "$work/run/routes.json" --port "$port" \
  --port-file "$work/run/port" --tls-cert "$work/pki/server.pem" --tls-key "$work/pki/server.key" &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -f "$work/run/port" ] && break; sleep 0.1; done

# The publisher's gate, as the last step of a release pipeline would run it:
# the release the installer will take, its image fetched and checked.
rm -rf "$work/run/check"
mkdir -m 700 "$work/run/check"
echo "--- the release check, as a publisher runs it before users do ---"
check_status=0
PATH="$root/testing/stand_ins:$PATH" \
  "$work/build/corvane-release-check" --expect v1.5.2 --download "$work/run/check" || check_status=$?
echo "--- release check exit status $check_status ---"
[ "$check_status" -eq 0 ] || exit "$check_status"

mkdir -p "$work/run/tmp"
echo "--- the installer, as a Mac user would start it (stand-in tools print what they would show) ---"
status=0
PATH="$root/testing/stand_ins:$PATH" TMPDIR="$work/run/tmp" STAND_IN_VERBOSE=1 \
  "$work/build/corvane-installer" || status=$?
echo "--- exit status $status; the image is in $work/run/tmp/corvane-installer ---"
ls -l "$work/run/tmp/corvane-installer"
exit "$status"
