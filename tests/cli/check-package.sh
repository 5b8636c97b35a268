#!/usr/bin/env bash
# Builds the Debian package from a build folder and holds it to what a distribution takes:
# both programs, stripped as dh_strip strips them and built with Debian's hardening flags;
# manual pages, bash completion, copyright and changelog; and lintian with nothing to say, not
# even for information.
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
  binary="$scratch/root/usr/bin/$program"
  file -b "$binary" | grep -q ", stripped" || { echo "not stripped: $program"; exit 1; }
  sections=$(readelf -S -W "$binary")
  ! grep -qE ' \.comment | \.note ' <<< "$sections" ||
    { echo "$program keeps the compiler's notes (.comment, .note)"; exit 1; }
  # RELRO with immediate binding, the stack protector, the checked functions of _FORTIFY_SOURCE.
  readelf -l -W "$binary" | grep -q GNU_RELRO || { echo "$program: no RELRO"; exit 1; }
  readelf -d -W "$binary" | grep -q BIND_NOW || { echo "$program: not bound at start"; exit 1; }
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q __stack_chk_fail <<< "$symbols" || { echo "$program: no stack protector"; exit 1; }
  grep -qE '__[a-z]+_chk' <<< "$symbols" || { echo "$program: no fortified functions"; exit 1; }
done
upstream_version=$(dpkg-deb -f "$deb" Version | cut -d- -f1)
"$scratch/root/usr/bin/tonvale-cli" --version | grep -qx "Tonvale v$upstream_version" ||
  { echo "tonvale-cli --version does not match the package"; exit 1; }
bash -n "$scratch/root/usr/share/bash-completion/completions/tonvale-cli"
grep -q "^License: MIT" "$scratch/root/usr/share/doc/tonvale/copyright"
[[ $(dpkg-deb -f "$deb" Maintainer) == *"<"*"@"*">" ]] || { echo "no maintainer address"; exit 1; }

# As root, as in CI, lintian only adds a note to standard error that it is root.
lintian --display-info --fail-on error,warning,info "$deb" > "$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; exit 1; }
! grep -E '^[EWIPX]: ' "$scratch/lintian.log" || exit 1
echo "packaged; lintian has nothing to say"
