#!/usr/bin/env bash
# Runs the Windows port listing test under Wine in a prefix of its own that defines COM12 (as
# Windows gives an adapter a high number), the way Wine defines ports: a value of
# HKLM\Software\Wine\Ports, taken in when the prefix's server starts.
#   run-port-list-test.sh --prefix DIR --wine-run PROGRAM TEST_PROGRAM [ARGS...]
# PROGRAM is wine-run.sh or a script that runs it with WINEPREFIX set to DIR.
set -euo pipefail

prefix='' wine_run=''
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --wine-run) wine_run=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ -z "$wine_run" ] || [ $# -lt 1 ]; then
  echo "usage: $0 --prefix DIR --wine-run PROGRAM TEST_PROGRAM [ARGS...]" >&2
  exit 2
fi
export WINEPREFIX=$prefix
trap 'wineserver -k 2>/dev/null || true' EXIT

"$wine_run" reg add 'HKLM\Software\Wine\Ports' /v COM12 /d /dev/null /f >/dev/null
# The port devices are made when the server starts: start it again.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
TONVALE_DEFINED_PORT=COM12 "$wine_run" "$@"
