#!/usr/bin/env bash
# Installs from Debian's packages what the Windows cross build and its tests under Wine need,
# beyond what scripts/install-deps.sh installs for the native build.
set -euo pipefail

packages=(
  cmake ninja-build build-essential libgtest-dev
  g++-mingw-w64-x86-64-posix googletest
  wine wine64
)

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
