#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root).
#
#   scripts/install_dependencies.sh          g++ toolchain, libraries, GoogleTest
#   scripts/install_dependencies.sh clang    also clang 19 with libc++ and the sanitizer/libFuzzer runtimes
#   scripts/install_dependencies.sh libcurl8 DIR
#                                            also bookworm-backports' libcurl 8.x, unpacked in DIR
#                                            beside the system's (scripts/unpack_backports_libcurl.sh)
# The words combine: `clang libcurl8 DIR` does both.
set -euo pipefail
packages=(build-essential cmake pkg-config libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev libssl-dev
          libgtest-dev googletest ca-certificates openssl python3 curl time
          # The style check's tools, the 19 line like the clang of the libc++ and fuzz legs.
          clang-format-19 clang-tidy-19)
libcurl8_dir=
while (($# > 0)); do
  case $1 in
    clang) packages+=(clang-19 libc++-19-dev libc++abi-19-dev libclang-rt-19-dev) ;;
    libcurl8) libcurl8_dir=${2:?libcurl8 needs the folder to unpack into}; shift ;;
    *) echo "unknown word '$1' (clang, libcurl8 DIR)" >&2; exit 2 ;;
  esac
  shift
done

unpack_libcurl8() {
  if [[ -n $libcurl8_dir ]]; then
    bash "$(dirname "$0")/unpack_backports_libcurl.sh" "$libcurl8_dir"
  fi
}

if dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  unpack_libcurl8
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# Another install on the same machine holds the package locks for a while;
# wait for it instead of failing.
for attempt in 1 2 3 4 5 6; do
  if apt-get -o DPkg::Lock::Timeout=300 update -qq &&
     apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${packages[@]}" >/dev/null; then
    unpack_libcurl8
    exit 0
  fi
  echo "apt-get failed (attempt $attempt); retrying in 20 s" >&2
  sleep 20
done
echo "could not install: ${packages[*]}" >&2
exit 1
