#!/usr/bin/env bash
# Builds the commit checked out twice, from two copies of its sources in two folders, and
# compares what a user downloads byte for byte: the Linux programs and the Debian package of
# the release preset, the Windows programs, zips and installers of the windows and windows-x86
# presets. diffoscope shows what differs where something does. Every build takes its dates from
# SOURCE_DATE_EPOCH, or the commit's date when it is not set.
#
#   scripts/check-reproducible.sh            the full check, from two copies of the commit
#   scripts/check-reproducible.sh --quick    what CI runs: the release preset once more, from a
#                                            copy of the commit, against build/release
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

quick=false
if [ "${1:-}" = --quick ]; then
  quick=true
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
jobs=${TONVALE_JOBS:-4}
work=$tree/build/reproducible
rm -rf "$work"
mkdir -p "$work"

# A copy of the commit's sources in folder/src, without the work tree's changes.
copy_sources() {
  mkdir -p "$1/src"
  git archive HEAD | tar -x -C "$1/src"
}

# Builds preset in the sources of folder, into folder/src/build/preset.
build() {
  local folder=$1 preset=$2
  (
    cd "$folder/src"
    cmake --preset "$preset" -DTONVALE_BUILD_TESTS=OFF > "$work/$preset-$(basename "$folder").log" 2>&1
    case $preset in
      release)
        cmake --build --preset release -j"$jobs" --target tonvale_installable
        (cd build/release && cpack -G DEB -B "$PWD/deb" > /dev/null 2>&1)
        ;;
      *)
        cmake --build --preset "$preset" -j"$jobs" --target tonvale_setup tonvale_zip
        ;;
    esac
  ) >> "$work/$preset-$(basename "$folder").log"
}

# The files of a build of preset that a user gets, relative to its build folder.
products() {
  case $1 in
    release) echo src/ui/tonvale src/cli/tonvale-cli deb/*.deb ;;
    *) echo package/Tonvale.exe package/tonvale-cli.exe TonvaleSetup*.exe Tonvale-*-windows-*.zip ;;
  esac
}

status=0
compare() {
  local one=$1 two=$2 preset=$3 file
  for file in $(cd "$one" && products "$preset"); do
    if cmp -s "$one/$file" "$two/$file"; then
      echo "check-reproducible: $preset: $file: the same ($(stat -c %s "$one/$file") bytes)"
    else
      echo "check-reproducible: $preset: $file: DIFFERS" >&2
      diffoscope --text - "$one/$file" "$two/$file" | head -n 200 >&2 || true
      status=1
    fi
  done
}

if $quick; then
  # The first build is the test command's; its package is made here as the second's is.
  test -f build/release/src/cli/tonvale-cli || {
    echo "check-reproducible: build the release preset first (scripts/test.sh does)" >&2
    exit 1
  }
  cmake --build --preset release -j"$jobs" --target tonvale_installable > /dev/null
  (cd build/release && cpack -G DEB -B "$PWD/deb" > /dev/null 2>&1)
  copy_sources "$work/two"
  build "$work/two" release
  compare "$tree/build/release" "$work/two/src/build/release" release
  exit "$status"
fi

presets=(release)
if command -v x86_64-w64-mingw32-g++-posix > /dev/null; then
  presets+=(windows windows-x86)
fi
for folder in one two; do
  copy_sources "$work/$folder"
  for preset in "${presets[@]}"; do
    build "$work/$folder" "$preset"
  done
done
for preset in "${presets[@]}"; do
  compare "$work/one/src/build/$preset" "$work/two/src/build/$preset" "$preset"
done
exit "$status"
