#!/usr/bin/env bash
# Runs the tests that depend on what the system grants (the ctest label "system": namespaces,
# mounts, lock folders, locales, pseudo-terminals) in a fresh Debian 12 build chroot, as
# Debian's build tools make one: mmdebstrap's minbase, entered as root, with /proc and
# /dev/pts mounted and / no mount point. The tests are those of the release build on this
# machine (default build/release), seen inside at the same path; they need only libc and
# libstdc++ there, and ctest comes with cmake. The chroot is made once and kept as a tarball
# under build/chroot; a run unpacks it afresh and leaves nothing mounted.
#
#   scripts/test-chroot.sh [BUILD_DIR] [CTEST_ARGUMENTS...]   (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
shift || true

if [ "$(id -u)" -ne 0 ]; then
  echo "test-chroot.sh: needs root (a chroot); run it with sudo" >&2
  exit 1
fi

packages=cmake
cache=build/chroot/bookworm-minbase-$packages.tar
mkdir -p build/chroot
if [ ! -f "$cache" ]; then
  mmdebstrap --quiet --variant=minbase --format=tar --include="$packages" bookworm "$cache.part"
  mv "$cache.part" "$cache"
fi

root=$(mktemp -d "$PWD/build/chroot/root.XXXXXX")
trap 'rm -rf --one-file-system "$root"' EXIT
tar -xf "$cache" -C "$root"
mkdir -p "$root$PWD"

# Mounts in a mount namespace of this run's own, so that they end with it whatever happens.
unshare --mount --propagation private -- bash -euo pipefail -c '
  root=$1 tree=$2 build=$3
  shift 3
  mount -t proc proc "$root/proc"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  mount --bind "$tree" "$root$tree"
  exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"
' bash "$root" "$PWD" "$build" "$@"
