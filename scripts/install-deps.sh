#!/usr/bin/env bash
# Installs from Debian's packages what building, running and testing Tonvale needs, and any
# further packages named on the command line.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-translations-l10n libgl-dev libxcb1-dev
  xvfb xauth fonts-dejavu-core libcli11-dev lintian
  desktop-file-utils appstream dpkg-dev file hyperfine time locales
  dbus at-spi2-core python3-pyatspi orca speech-dispatcher
  qemu-system-x86 busybox-static cpio python3
  # the build chroot of scripts/test-chroot.sh; diffoscope for scripts/check-reproducible.sh
  mmdebstrap diffoscope-minimal
  "$@"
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
