#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: once plain, once under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
done

ctest --preset default
ctest --preset asan
