#!/usr/bin/env bash
# Runs the real program with the real screen reader: Orca on a session bus of its own, with
# the accessibility bus it starts, speaking into its debug log (no sound is needed), and a
# script that works the window by keyboard and reads what Orca said from that log.
#   run-orca-test.sh TONVALE SCRIPT   (on a display: under xvfb-run)
set -euo pipefail
program=$(realpath "$1") script=$(realpath "$2")
python=/usr/bin/python3
[ -x "$python" ] || python=python3
command -v orca >/dev/null || { echo "orca is not installed (scripts/install-deps.sh)"; exit 1; }

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

exec dbus-run-session -- bash -c '
  set -euo pipefail
  workdir=$1 program=$2 python=$3 script=$4
  log=$workdir/orca.log
  # Orca finds its settings, and the program its own, in folders of their own.
  export HOME=$workdir/home XDG_CONFIG_HOME=$workdir/home/.config XDG_DATA_HOME=$workdir/home/.local
  export XDG_RUNTIME_DIR=$workdir/run
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$workdir/app"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
  # Orca writes its log through a buffer; line by line, each utterance is there when said.
  mkdir -p "$workdir/orca"
  printf "%s\n" "import orca.debug" \
    "if orca.debug.debugFile: orca.debug.debugFile.reconfigure(line_buffering=True)" \
    "import orca.settings" "orca.settings.progressBarUpdateInterval = 1" \
    >"$workdir/orca/orca-customizations.py"
  pids=()
  # Orca may hang on a speech server that is not there: it is killed outright.
  trap "kill -KILL \${pids[*]} 2>/dev/null; wait \${pids[*]} 2>/dev/null || true" EXIT
  # Orca speaks English; the window starts in Russian.
  LC_ALL=C.UTF-8 LANG=C.UTF-8 orca --replace -u "$workdir/orca" -d braille \
    --debug-file "$log" >"$workdir/orca.out" 2>&1 & pids+=($!)
  for _ in $(seq 600); do
    grep -qs "SPEECH OUTPUT: .Screen reader on" "$log" && break
    sleep 0.1
  done
  grep -qs "SPEECH OUTPUT: .Screen reader on" "$log" || { echo "Orca did not start"; cat "$workdir/orca.out"; exit 1; }
  (cd "$workdir/app" && exec env QT_QPA_PLATFORM=xcb LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 "$program") & pids+=($!)
  status=0
  "$python" "$script" "$log" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "--- what Orca said"; grep -a "SPEECH OUTPUT" "$log" | tail -60
  fi
  exit "$status"
' run-orca-test "$workdir" "$program" "$python" "$script"
