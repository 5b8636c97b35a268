#!/usr/bin/env bash
# Cross-builds the core, Tonvale.exe, tonvale-cli.exe, TonvaleSetup.exe and the zip for Windows
# and runs their tests under Wine, the window's on a virtual X display. The phones of the link
# and window tests run natively, so a small native build comes first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-windows-deps.sh

# As test.sh says: warnings stop the build in CI, or when asked to.
werror=(${TONVALE_WARNINGS_AS_ERRORS:+-DTONVALE_WARNINGS_AS_ERRORS=$TONVALE_WARNINGS_AS_ERRORS})
# The native phone from the release build where test.sh has made one, else a small build of it.
if [ -f build/release/CMakeCache.txt ]; then
  host=build/release
else
  host=build/windows-host
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTONVALE_BUILD_UI=OFF -DTONVALE_BUILD_BENCH=OFF "${werror[@]}"
fi
cmake --build "$host" --target wine_phone

cmake --preset windows -DTONVALE_HOST_WINE_PHONE="$PWD/$host/tests/windows/wine_phone" "${werror[@]}"
cmake --build --preset windows

status=0
# Bounded as a whole, to 25 minutes; each test also has its own limit.
timeout 1500 ctest --preset windows || status=$?

# Nothing of Wine outlives the tests.
for prefix in wineprefix wineprefix-ui; do
  WINEPREFIX="$PWD/build/windows/$prefix" wineserver -k 2>/dev/null || true
done
exit "$status"
