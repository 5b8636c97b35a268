#!/usr/bin/env bash
# Photographs Tonvale.exe under Wine on a virtual display, as it starts on a system in English
# and on one in Russian, into docs/window-wine-en.png and docs/window-wine-ru.png. Needs the
# Windows build (bash scripts/test-windows.sh, or cmake --build --preset windows).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
program=$build/src/ui/win32/Tonvale.exe
[ -f "$program" ] || { echo "no $program: build the windows preset first" >&2; exit 1; }
for shot in en_US.UTF-8=en ru_RU.UTF-8=ru; do
  LC_ALL=${shot%%=*} bash tests/ui/win32/run-window-tests.sh --prefix "$PWD/$build/wineprefix-ui" \
    --wine-run "$PWD/$build/wine-run-ui" --program "$program" \
    --screenshot "$PWD/docs/window-wine-${shot##*=}.png"
done
echo "docs/window-wine-en.png docs/window-wine-ru.png"
