#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the Windows build under Wine, a minute
# of fuzzing per target, then the native build plain and under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
done

bash scripts/test-windows.sh
bash scripts/fuzz.sh 60

ctest --preset default
ctest --preset asan
