#!/usr/bin/env bash
# Installs what the 64-bit ARM cross build and its tests need, beyond the native build: the
# cross compiler, GoogleTest's sources to build with it, and qemu-user to run the tests.
set -euo pipefail
exec bash "$(dirname "$0")/install-deps.sh" g++-aarch64-linux-gnu googletest qemu-user
