#!/usr/bin/env bash
# The tree as docs/ARCHITECTURE.md draws it: every folder of src/ and tests/ named on the page,
# and no layer including one that the page puts below it.
#   check-layers.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: check-layers.sh SOURCE_DIR}
page=$root/docs/ARCHITECTURE.md
status=0

# Each layer and the layers it may include, as the page's table gives them.
declare -A allowed=(
  [platform]=""
  [phonelink]="platform"
  [slots]="platform phonelink"
  [transfers]="platform phonelink slots"
  [words]="platform phonelink transfers"
  [window]="platform phonelink slots"
  [form]="platform phonelink slots transfers words window"
  [ui]="platform window form ui"
  [cli]="platform phonelink slots transfers words"
)

for folder in "$root"/src/*/ "$root"/tests/*/; do
  name=${folder#"$root"/}
  name=${name%/}
  grep -q "\`$name/\`" "$page" || { echo "docs/ARCHITECTURE.md does not name $name/"; status=1; }
done
for layer in "$root"/src/*/; do
  layer=$(basename "$layer")
  [ -n "${allowed[$layer]+set}" ] || { echo "src/$layer/ is no layer the page knows"; status=1; continue; }
  while IFS=: read -r file line; do
    included=$(sed -E 's/.*#include "([a-z0-9]+)\/.*/\1/' <<<"$line")
    [ "$included" = "$layer" ] && continue
    if ! grep -qw -- "$included" <<<"${allowed[$layer]}"; then
      echo "${file#"$root"/}: src/$layer/ includes $included/, which the page puts below it"
      status=1
    fi
  done < <(grep -rnoE '#include "[a-z0-9]+/[^"]+"' "$root/src/$layer" | cut -d: -f1,3)
done
exit "$status"
