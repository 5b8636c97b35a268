#!/usr/bin/env bash
# Cross-builds the core for Windows with mingw-w64 and runs its tests under Wine. The phones of
# the link tests run natively, so a small native build comes first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-windows-deps.sh

host=build/windows-host
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTONVALE_BUILD_UI=OFF -DTONVALE_BUILD_BENCH=OFF
cmake --build "$host" --target wine_phone

cmake --preset windows -DTONVALE_HOST_WINE_PHONE="$PWD/$host/tests/windows/wine_phone"
cmake --build --preset windows

status=0
# Bounded as a whole; each test also has its own limit.
timeout 1800 ctest --preset windows || status=$?

# Nothing of Wine outlives the tests.
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true
exit "$status"
