#!/usr/bin/env bash
# Runs a Windows program under Wine in the prefix that WINEPREFIX names, creating it on first
# use. Several of these may start at once: one makes the prefix, the others wait for it.
set -euo pipefail
: "${WINEPREFIX:?names the Wine prefix of the build}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"

mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # The first start of a prefix takes several seconds; the bound is generous.
  timeout 300 wine wineboot --init >"$WINEPREFIX.init.log" 2>&1
fi
# The server and the system's own programs outlive the first program that needs them and
# would keep its output open (so ctest would wait for them): start them here, quietly.
if wineserver -p30 </dev/null >>"$WINEPREFIX.server.log" 2>&1; then
  timeout 120 wine cmd /c exit </dev/null >>"$WINEPREFIX.server.log" 2>&1 || true
fi
flock -u 9
exec 9>&-

exec wine "$@"
