#!/usr/bin/env bash
# Runs the real program on its own session bus with the accessibility bus that it starts, and
# reads its window from a second process through AT-SPI. Nothing announces a screen reader on
# that bus: the program has to be there by itself.
#   run-atspi-test.sh TONVALE SCRIPT   (on a display: under xvfb-run)
set -euo pipefail
program=$1 script=$2
# Debian's own interpreter holds pyatspi, whatever python3 comes first on the path.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

exec dbus-run-session -- bash -c '
  export QT_QPA_PLATFORM=xcb
  unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
  workdir=$(mktemp -d)
  trap "kill \$pid 2>/dev/null; wait \$pid 2>/dev/null; rm -rf \"\$workdir\"" EXIT
  # In a folder of its own, with no back.bmp to load; started in Russian.
  (cd "$workdir" && exec env LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 "$1") & pid=$!
  "$2" "$3"
' run-atspi-test "$program" "$python" "$script"
