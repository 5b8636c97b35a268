#!/usr/bin/env bash
# Checks that a Windows program starts on Windows 7 SP1 with nothing installed beside it: a GUI
# program (a console program with --console) whose subsystem version asks for no later Windows,
# and that imports only the DLLs and functions that windows-imports.txt lists for Windows 7 or
# earlier. Each refused import is named with the Windows that added it, where the list knows.
#   check-imports.sh [--console] [--objdump OBJDUMP] PROGRAM.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
table=$here/windows-imports.txt
subsystem='Windows GUI'
objdump=x86_64-w64-mingw32-objdump
while [ $# -gt 1 ]; do
  case "$1" in
    --console) subsystem='Windows CUI'; shift ;;
    --objdump) objdump=$2; shift 2 ;;
    *) break ;;
  esac
done
program=$1
name=$(basename "$program")

headers=$("$objdump" -p "$program")
status=0
if ! grep -q "^Subsystem.*($subsystem)" <<<"$headers"; then
  echo "$name is not a $subsystem program" >&2
  status=1
fi

# The loader refuses a program whose subsystem version is later than the system's own.
major=$(awk '/^MajorSubsystemVersion/ {print $2}' <<<"$headers")
minor=$(awk '/^MinorSubsystemVersion/ {print $2}' <<<"$headers")
if [ -z "$major" ] || [ -z "$minor" ]; then
  echo "no subsystem version in $name: objdump's output has changed?" >&2
  exit 1
fi
if [ $((major * 100 + minor)) -gt 601 ]; then
  echo "$name asks for subsystem version $major.$minor: Windows 7 (6.1) refuses to start it" >&2
  status=1
fi

# "dll function" for each import by name, "dll #" for one by ordinal; DLLs in lower case.
imports=$(awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  /^$/ { next }
  dll != "" && /^\t[0-9a-f]+\t/ {
    if (NF >= 3 && $3 !~ /^<none>$/) print dll, $3; else print dll, "#"
  }
  /^The Export Tables|^The Function Table|^PE File Base Relocations/ { dll = "" }
' <<<"$headers" | sort -u)
if [ -z "$imports" ]; then
  echo "no imports found in $name: objdump's output has changed?" >&2
  exit 1
fi

# Each import against the table: refused when unlisted, or listed for a Windows after 7.
refused=$(awk '
  function windows(v) {
    if (v == "XP" || v == "Vista" || v == "7" || v == "8" || v == "8.1" || v == "10")
      return "Windows " v
    sub(/-/, ", version ", v)
    return "Windows " v
  }
  NR == FNR {
    if ($0 ~ /^[[:space:]]*(#|$)/) next
    if (NF == 2) dlls[$1] = $2
    for (i = 3; i <= NF; i++) since[$1 " " $i] = $2
    next
  }
  {
    dll = $1; function_ = $2
    if (!(dll in dlls)) {
      printf "imports %s, which windows-imports.txt does not list: Windows 7 SP1 may not have it\n", dll
      next
    }
    if (dlls[dll] !~ /^(XP|Vista|7)$/)
      printf "imports %s, which came with %s\n", dll, windows(dlls[dll])
    if (function_ == "#") {
      printf "imports a function of %s by its number, which differs between systems\n", dll
      next
    }
    key = dll " " function_
    if (!(key in since))
      printf "imports %s from %s, which windows-imports.txt does not list: add it with the first Windows that has it (the minimum supported client in Microsoft'"'"'s reference)\n", function_, dll
    else if (since[key] !~ /^(XP|Vista|7)$/)
      printf "imports %s from %s, which came with %s: look it up while running (GetProcAddress) instead\n", function_, dll, windows(since[key])
  }
' "$table" - <<<"$imports" | sort -u)
if [ -n "$refused" ]; then
  sed "s/^/$name /" <<<"$refused" >&2
  status=1
fi
exit "$status"
