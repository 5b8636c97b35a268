#!/usr/bin/env bash
# Checks that a Windows program is a GUI program (a console program with --console) that
# imports only DLLs that every Windows 10 and 11 has, so that it starts with nothing installed
# beside it.
#   check-imports.sh [--console] PROGRAM.exe
set -euo pipefail
subsystem='Windows GUI'
if [ "${1:-}" = --console ]; then
  subsystem='Windows CUI'
  shift
fi
program=$1
objdump=x86_64-w64-mingw32-objdump

headers=$("$objdump" -p "$program")
if ! grep -q "^Subsystem.*($subsystem)" <<<"$headers"; then
  echo "$program is not a $subsystem program" >&2
  exit 1
fi

# The system's own DLLs; the universal C runtime's api sets are part of Windows 10 and later.
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|advapi32|ole32|oleacc|oleaut32|setupapi|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
status=0
count=0
while read -r dll; do
  count=$((count + 1))
  if ! grep -Eqi "$allowed" <<<"$dll"; then
    echo "$program imports $dll, which Windows does not have by itself" >&2
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
if [ "$count" -eq 0 ]; then
  echo "no imports found in $program: objdump's output has changed?" >&2
  exit 1
fi
exit "$status"
