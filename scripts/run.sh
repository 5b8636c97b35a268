#!/usr/bin/env bash
# Installs what is needed, builds the programs and everything the install and the package take
# (see README), and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target tonvale_installable
exec ./build/release/src/ui/tonvale
