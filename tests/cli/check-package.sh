#!/usr/bin/env bash
# Builds the Debian package from a build folder and holds it to what a distribution takes:
# both programs, stripped; manual pages, bash completion, copyright and changelog; and
# lintian without an error or a warning.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.log") ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/package/*.deb)

dpkg-deb -x "$deb" "$scratch/root"
for f in usr/bin/tonvale usr/bin/tonvale-cli \
  usr/share/man/man1/tonvale.1.gz usr/share/man/man1/tonvale-cli.1.gz \
  usr/share/bash-completion/completions/tonvale-cli \
  usr/share/doc/tonvale/copyright usr/share/doc/tonvale/changelog.Debian.gz; do
  test -f "$scratch/root/$f" || { echo "not packaged: $f"; exit 1; }
done
for program in tonvale tonvale-cli; do
  file -b "$scratch/root/usr/bin/$program" | grep -q ", stripped" ||
    { echo "not stripped: $program"; exit 1; }
done
upstream_version=$(dpkg-deb -f "$deb" Version | cut -d- -f1)
"$scratch/root/usr/bin/tonvale-cli" --version | grep -qx "Tonvale v$upstream_version" ||
  { echo "tonvale-cli --version does not match the package"; exit 1; }
bash -n "$scratch/root/usr/share/bash-completion/completions/tonvale-cli"
grep -q "^License: MIT" "$scratch/root/usr/share/doc/tonvale/copyright"
[[ $(dpkg-deb -f "$deb" Maintainer) == *"<"*"@"*">" ]] || { echo "no maintainer address"; exit 1; }

# As root, as in CI, lintian only adds a note to standard error that it is root.
lintian --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; exit 1; }
echo "packaged; lintian clean"
