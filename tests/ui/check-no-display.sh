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

# Qt's own word on a missing runtime folder (as root) is none of the window's.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

# What the window is asked about it answers on standard output without one, and exits 0; a word
# it does not take is refused in one line with exit 2.
answers() {
  local name=$1 status_wanted=$2 out_wanted=$3 err_wanted=$4
  shift 4
  local out err status
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL -u LC_MESSAGES -u LANG "$@" 2>&1 >/dev/null)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL -u LC_MESSAGES -u LANG "$@" 2>/dev/null)
  status=$?
  if [ "$status" -ne "$status_wanted" ] || [[ $out != *"$out_wanted"* ]] ||
    [[ $err != *"$err_wanted"* ]] || { [ -z "$err_wanted" ] && [ -n "$err" ]; }; then
    echo "$name: exit $status, out: $out, err: $err"
    failed=1
  elif [ -n "$err_wanted" ] && [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ]; then
    echo "$name: more than one line: $err"
    failed=1
  fi
}

answers "--version" 0 "Tonvale v" "" -u QT_QPA_PLATFORM timeout 60 "$program" --version
answers "--help" 0 "Usage: tonvale [--help | --version]" "" -u QT_QPA_PLATFORM \
  timeout 60 "$program" --help
answers "-h, Russian" 0 "Использование: tonvale" "" -u QT_QPA_PLATFORM LANG=ru_RU.UTF-8 \
  timeout 60 "$program" -h
answers "an unknown option" 2 "" 'tonvale: unknown option "--bogus" (see tonvale --help)' \
  XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen timeout 60 "$program" --bogus
answers "an argument, Russian" 2 "" "tonvale: лишний аргумент «file.ring»" \
  XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen LANG=ru_RU.UTF-8 timeout 60 "$program" \
  file.ring
version=$(env -u DISPLAY timeout 60 "$program" --version)
[ "$version" = "Tonvale v$(sed -n 's/^project(Tonvale VERSION \([0-9.]*\).*/\1/p' \
  "$(dirname "$0")/../../CMakeLists.txt")" ] || { echo "--version says: $version"; failed=1; }

[ "$failed" -eq 0 ] && echo "no display: one line, exit 1; --help and --version answered"
exit "$failed"
