#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under Wine need, beyond the native build:
# the cross compiler, Wine, NSIS for the installer, and a virtual X display with the tools that
# look at the window on it (xwininfo; ImageMagick's import for the screenshots).
set -euo pipefail
exec bash "$(dirname "$0")/install-deps.sh" g++-mingw-w64-x86-64-posix googletest wine wine64 \
  nsis xvfb xauth x11-utils imagemagick
