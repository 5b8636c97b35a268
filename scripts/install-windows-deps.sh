#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under Wine need, beyond the native build.
set -euo pipefail
exec bash "$(dirname "$0")/install-deps.sh" g++-mingw-w64-x86-64-posix googletest wine wine64
