#!/usr/bin/env bash
# Cross-builds the core, Tonvale.exe, tonvale-cli.exe, the installer and the zip for 64-bit and
# for 32-bit Windows and runs their tests under Wine (the 32-bit build's under 32-bit Wine), the
# window's on a virtual X display. The phones of the link and window tests run natively, so a
# small native build comes first.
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

presets=(windows windows-x86)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" -DTONVALE_HOST_WINE_PHONE="$PWD/$host/tests/support/wine_phone" \
    "${werror[@]}"
  cmake --build --preset "$preset"
done

status=0
for preset in "${presets[@]}"; do
  # Bounded as a whole, to 25 minutes a build; each test also has its own limit.
  timeout 1500 ctest --preset "$preset" || status=$?
  # Nothing of Wine outlives the tests.
  for prefix in wineprefix wineprefix-ui wineprefix-ports; do
    WINEPREFIX="$PWD/build/$preset/$prefix" wineserver -k 2>/dev/null || true
  done
done
exit "$status"
