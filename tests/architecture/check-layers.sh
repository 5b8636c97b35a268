#!/usr/bin/env bash
# The tree as docs/ARCHITECTURE.md draws it: every folder of src/ and tests/ named on the page,
# no layer including one that the page's table does not let it include, in whatever form the
# include is written (quotes or angle brackets, spaces after the #, a path through ../), and the
# system's window APIs only where the page says they are seen.
#   check-layers.sh SOURCE_DIR
set -euo pipefail
root=$(cd "${1:?usage: check-layers.sh SOURCE_DIR}" && pwd)
page=$root/docs/ARCHITECTURE.md
status=0

# Each layer and the layers it may include, read from the page's table: a row
# "| `src/NAME/` | what it is | may include |", whose last column names layers, says "—" for
# none, or "everything above" for every layer of the rows before it.
declare -A allowed=()
order=()
while IFS=$'\t' read -r layer may; do
  case "$may" in
    "—") allowed[$layer]="" ;;
    "everything above") allowed[$layer]="${order[*]}" ;;
    *) allowed[$layer]=$(tr -d ' ' <<<"$may" | tr ',' ' ') ;;
  esac
  order+=("$layer")
done < <(sed -nE 's/^\| `src\/([a-z0-9]+)\/` \|.*\| ([^|]+) \|$/\1\t\2/p' "$page" |
  sed -E 's/[[:space:]]+$//')
if [ "${#order[@]}" -eq 0 ]; then
  echo "docs/ARCHITECTURE.md has no table of layers this check can read"
  exit 1
fi

for folder in "$root"/src/*/ "$root"/tests/*/; do
  name=${folder#"$root"/}
  name=${name%/}
  grep -q "\`$name/\`" "$page" || { echo "docs/ARCHITECTURE.md does not name $name/"; status=1; }
done

# The layer a file's include reaches, or nothing for a header of the system or a library.
included_layer() {
  local file=$1 quote=$2 path=$3 resolved=""
  # A quoted name is looked for beside the including file first, as the compiler does.
  if [ "$quote" = '"' ] && [ -e "$(dirname "$file")/$path" ]; then
    resolved=$(realpath -m "$(dirname "$file")/$path")
  else
    resolved=$(realpath -m "$root/src/$path")
  fi
  case "$resolved" in
    "$root"/src/*/*)
      resolved=${resolved#"$root"/src/}
      # <sys/stat.h> is no layer: only a folder of src/ is.
      if [ -d "$root/src/${resolved%%/*}" ]; then
        echo "${resolved%%/*}"
      fi
      ;;
  esac
}

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
for layer_dir in "$root"/src/*/; do
  layer=$(basename "$layer_dir")
  [ -n "${allowed[$layer]+set}" ] || { echo "src/$layer/ is no layer the page knows"; status=1; continue; }
  while IFS= read -r -d '' file; do
    relative=${file#"$root"/}
    while IFS= read -r line; do
      [[ "$line" =~ $include_pattern ]] || continue
      quote=${BASH_REMATCH[1]}
      path=${BASH_REMATCH[2]}
      # Qt only in the Qt face; the Win32 API only in the Win32 face and in the Win32 files of
      # the system layer and the command line.
      if [[ "$path" =~ ^Q[A-Za-z]*(/|$) ]] && [ "$layer" != ui ]; then
        echo "$relative: includes <$path>: only src/ui/ sees Qt"
        status=1
      fi
      if [[ "${path,,}" == windows.h ]] && [[ "$relative" != src/ui/* ]] &&
        [[ "$(basename "$file")" != Win32* ]]; then
        echo "$relative: includes <$path>: only src/ui/ and the Win32 files see the Win32 API"
        status=1
      fi
      included=$(included_layer "$file" "$quote" "$path")
      [ -z "$included" ] || [ "$included" = "$layer" ] && continue
      if ! grep -qw -- "$included" <<<"${allowed[$layer]}"; then
        echo "$relative: src/$layer/ includes $included/ ($path), which the page does not let it include"
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$layer_dir" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
# What CMake can say: a layer's libraries link only the layers the table lets it include.
for layer in "${order[@]}"; do
  lists=$root/src/$layer/CMakeLists.txt
  [ -f "$lists" ] || continue
  for linked in $(tr '\n' ' ' <"$lists" | grep -oE 'target_link_libraries\([^)]*\)' |
    grep -oE '\btonvale_[a-z0-9]+' | sed 's/^tonvale_//' | sort -u); do
    [ -n "${allowed[$linked]+set}" ] || continue  # a library of the layer's own, or the warnings
    [ "$linked" = "$layer" ] || grep -qw -- "$linked" <<<"${allowed[$layer]}" || {
      echo "src/$layer/CMakeLists.txt: links tonvale_$linked, which the page does not let it include"
      status=1
    }
  done
done
exit "$status"
