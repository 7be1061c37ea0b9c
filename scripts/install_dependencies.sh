#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root).
set -euo pipefail
packages=(build-essential cmake pkg-config libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev libssl-dev
          libgtest-dev ca-certificates openssl python3 curl time)
if ! dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${packages[@]}" >/dev/null
fi
