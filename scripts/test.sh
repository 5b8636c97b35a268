#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the build that run.sh makes (GCC at -O3)
# with all its tests, the same programs and tests by clang under the sanitizers, the 64-bit and
# 32-bit Windows builds under Wine, the 64-bit ARM build under qemu, a minute of fuzzing per
# target, the command line on real serial drivers in a QEMU guest, and the command line's tests
# once more where the Russian locale is there.
#
# Warnings stop the build in CI (CI=true) or when TONVALE_WARNINGS_AS_ERRORS=ON is set; a
# user's build only shows them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Code that clang-format would change fails at once, before anything is built.
bash scripts/check-format.sh

if [ "${CI:-}" = true ]; then
  export TONVALE_WARNINGS_AS_ERRORS=ON
fi
werror=${TONVALE_WARNINGS_AS_ERRORS:-OFF}
export TONVALE_WARNINGS_AS_ERRORS=$werror

# Exactly what run.sh builds (preset and target) first, then the rest of that build.
cmake --preset release -DTONVALE_WARNINGS_AS_ERRORS="$werror"
cmake --build --preset release --target tonvale_installable
cmake --build --preset release

cmake --preset asan -DTONVALE_WARNINGS_AS_ERRORS="$werror"
cmake --build --preset asan

# Wine runs x86 programs on an x86 machine only; on a 64-bit ARM machine (a Raspberry Pi) the
# builds above are ARM builds already.
if [ "$(uname -m)" = x86_64 ]; then
  bash scripts/test-windows.sh
  bash scripts/test-aarch64.sh
else
  echo "test.sh: on $(uname -m), without the Windows builds and the ARM cross build"
fi
bash scripts/fuzz.sh 60

ctest --preset release
ctest --preset asan

# The release build's tonvale-cli on the kernel's own USB-serial and 16550 drivers, in a small
# Linux guest under QEMU (tests/qemu/rig.py); it skips, saying why, where QEMU cannot start.
rig=0
python3 tests/qemu/rig.py --build build/release || rig=$?
[ "$rig" -eq 0 ] || [ "$rig" -eq 77 ] || exit "$rig"

# Where packagers build: the tests that depend on what the system grants once more in a fresh
# Debian 12 build chroot as Debian's build tools make one, where they pass or skip with the
# system's reason; and the release build once more in another folder, to the same bytes.
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/test-chroot.sh build/release -j2 -L system
else
  sudo bash scripts/test-chroot.sh build/release -j2 -L system
fi
bash scripts/check-reproducible.sh --quick

# The command line's tests once more on a machine that has the Russian locale, as a Russian
# developer's has: the system's own texts then come in Russian too. The locale is made from the
# package locales for these runs alone (LOCPATH); nothing is installed into the system.
locales=$PWD/build/locales
mkdir -p "$locales"
localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8"
LOCPATH=$locales ctest --test-dir build/release/tests/cli --output-on-failure --timeout 300 \
  --exclude-regex lintian
