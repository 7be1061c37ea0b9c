#!/usr/bin/env bash
# Unpacks Debian's bookworm-backports libcurl (the 8.x line a Mac build links)
# into a folder of its own, beside the system's 7.88, which stays installed
# and in use by everything else (run as root on Debian 12).
#
#   scripts/unpack_backports_libcurl.sh DIR
#
# DIR afterwards holds usr/include/<triplet>/curl and usr/lib/<triplet>/libcurl.so*,
# and DIR/VERSION the package version. Nothing is installed with dpkg: the
# packages are only downloaded and extracted. Runtime libraries that
# bookworm's own versions cannot satisfy are fetched from backports and
# extracted beside it too; today there are none.
set -euo pipefail
dest=${1:?usage: unpack_backports_libcurl.sh DIR}

# Same mirror and keyring as the system's own Debian source. Backports carry
# priority 100, so nothing is ever upgraded from them by accident.
sources=/etc/apt/sources.list.d/debian-backports.sources
if [[ ! -f $sources ]]; then
  cat >"$sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi

export DEBIAN_FRONTEND=noninteractive
# Only the backports index: the others are the install step's business.
refresh() {
  apt-get -o DPkg::Lock::Timeout=300 -o Dir::Etc::sourcelist="$sources" -o Dir::Etc::sourceparts=- \
    -o APT::Get::List-Cleanup=0 update -qq
}
for attempt in 1 2 3 4 5 6; do
  if refresh; then break; fi
  if ((attempt == 6)); then echo "could not read the bookworm-backports index" >&2; exit 1; fi
  echo "apt-get update failed (attempt $attempt); retrying in 20 s" >&2
  sleep 20
done

downloads=$(mktemp -d)
trap 'rm -rf "$downloads"' EXIT
# apt drops to its own user for downloads; let it write here.
chmod 755 "$downloads"
chown _apt "$downloads" 2>/dev/null || true
(cd "$downloads" && apt-get download -qq libcurl4/bookworm-backports libcurl4-openssl-dev/bookworm-backports)

# Each runtime library libcurl names must be installed in a version that
# satisfies it; a library that is not is taken from backports as well.
library=("$downloads"/libcurl4_*.deb)
extra=()
IFS=',' read -ra depends <<<"$(dpkg-deb -f "${library[0]}" Depends)"
for entry in "${depends[@]}"; do
  entry=${entry# }
  name=${entry%% *}
  installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null || true)
  if [[ $entry == *"("*")"* ]]; then
    constraint=${entry#*(}
    constraint=${constraint%)*}
    op=${constraint%% *} wanted=${constraint#* }
    case $op in '>=') op=ge ;; '>>') op=gt ;; '=') op=eq ;; '<=') op=le ;; '<<') op=lt ;; esac
    if [[ -n $installed ]] && dpkg --compare-versions "$installed" "$op" "$wanted"; then continue; fi
  elif [[ -n $installed ]]; then
    continue
  fi
  extra+=("$name/bookworm-backports")
done
if ((${#extra[@]} > 0)); then
  echo "also from bookworm-backports, for libcurl: ${extra[*]}"
  (cd "$downloads" && apt-get download -qq "${extra[@]}")
fi

rm -rf "$dest"
mkdir -p "$dest"
for package in "$downloads"/*.deb; do dpkg -x "$package" "$dest"; done
dpkg-deb -f "${library[0]}" Version >"$dest/VERSION"
echo "libcurl $(cat "$dest/VERSION") from bookworm-backports unpacked in $dest"
