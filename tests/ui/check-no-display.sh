#!/usr/bin/env bash
# The window started where there is no display, as over ssh or in a container: one line in the
# user's language that names tonvale-cli, exit 1, and no abort.
set -uo pipefail
program=$1
failed=0

check() {
  local name=$1 want=$2
  shift 2
  local err status
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL -u LC_MESSAGES -u LANG \
    "$@" timeout 60 "$program" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 1 ]; then
    echo "$name: exit $status, not 1: $err"
    failed=1
  elif [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || [[ $err != *"$want"* ]] ||
    [[ $err != *tonvale-cli* ]]; then
    echo "$name: not the one line wanted: $err"
    failed=1
  fi
}

check "no DISPLAY" "no display to open the window on"
check "no DISPLAY, Russian" "нет экрана" LANG=ru_RU.UTF-8
check "a DISPLAY nobody serves" "no display to open the window on" DISPLAY=:917
check "the X platform asked for" "no display to open the window on" QT_QPA_PLATFORM=xcb

[ "$failed" -eq 0 ] && echo "no display: one line, exit 1"
exit "$failed"
