#!/usr/bin/env bash
# Installs what the Windows cross builds and their tests under Wine need, beyond the native
# build: the 64-bit and 32-bit cross compilers, Wine for both (the 32-bit Wine is a package of
# Debian's i386 architecture, which is enabled for it), NSIS for the installers, and a virtual X
# display with the tools that look at the window on it (xwininfo; ImageMagick's import for the
# screenshots).
set -euo pipefail

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -eq 0 ]; then
    dpkg --add-architecture i386
  else
    sudo dpkg --add-architecture i386
  fi
fi
exec bash "$(dirname "$0")/install-deps.sh" g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
  googletest wine wine64 wine32:i386 nsis zip xvfb xauth x11-utils imagemagick
