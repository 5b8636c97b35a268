#!/usr/bin/env bash
# Installs the built program into a scratch folder and builds its Debian package, then checks
# that both hold the program, its menu entry, its AppStream description and its icon, and that
# the package's dependencies name the Qt libraries the program links.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

id=org.tonvale.Tonvale
cmake --install "$build_dir" --prefix "$scratch/root" > /dev/null
# Everything README says the install line gives: both programs, menu entry, AppStream
# metainfo, icons, manual pages, bash completion.
for f in bin/tonvale bin/tonvale-cli "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" "share/icons/hicolor/48x48/apps/$id.png" \
  "share/icons/hicolor/256x256/apps/$id.png" share/man/man1/tonvale.1.gz \
  share/man/man1/tonvale-cli.1.gz share/bash-completion/completions/tonvale-cli; do
  test -e "$scratch/root/$f" || { echo "not installed: $f"; exit 1; }
done
# The installed programs start: the command line names itself, and the window, given no
# display, loads its libraries and says so in one line.
"$scratch/root/bin/tonvale-cli" --version | grep -qx "Tonvale v[0-9.]*" ||
  { echo "the installed tonvale-cli does not start"; exit 1; }
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANG=C \
  "$scratch/root/bin/tonvale" 2>&1) || status=$?
[ "$status" -eq 1 ] && [[ $said == *"no display"* ]] ||
  { echo "the installed tonvale does not start: exit $status: $said"; exit 1; }
# What belongs to the Debian package alone stays out of an install into a prefix.
for f in share/lintian share/doc/tonvale/changelog.Debian.gz; do
  test ! -e "$scratch/root/$f" || { echo "installed, though the package's alone: $f"; exit 1; }
done
desktop-file-validate "$scratch/root/share/applications/$id.desktop"
appstreamcli validate-tree --no-net "$scratch/root"

(cd "$build_dir" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.log") ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 qt6-translations-l10n; do
  [[ $depends == *"$library"* ]] || { echo "no dependency on $library"; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tonvale "./usr/share/applications/$id.desktop" \
  "./usr/share/metainfo/$id.metainfo.xml" "./usr/share/icons/hicolor/48x48/apps/$id.png"; do
  grep -qF " $f" <<< "$contents" || { echo "not packaged: $f"; exit 1; }
done
echo "installed and packaged"
