#!/usr/bin/env bash
# Cross-builds the core, tonvale-cli and their tests for 64-bit ARM Linux (a Raspberry Pi under
# a 64-bit system) and runs the tests under qemu-aarch64.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-aarch64-deps.sh

# As test.sh says: warnings stop the build in CI, or when asked to.
werror=(${TONVALE_WARNINGS_AS_ERRORS:+-DTONVALE_WARNINGS_AS_ERRORS=$TONVALE_WARNINGS_AS_ERRORS})
cmake --preset aarch64 "${werror[@]}"
cmake --build --preset aarch64
# Bounded as a whole, to 25 minutes; each test also has its own limit.
timeout 1500 ctest --preset aarch64
