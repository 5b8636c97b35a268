#!/usr/bin/env bash
# Runs the Windows link tests under Wine against simulated phones that run natively, each on a
# pseudo-terminal linked as a COM port of the Wine prefix ($WINEPREFIX/dosdevices/comN).
#   run-link-tests.sh --prefix DIR --wine-run PROGRAM --phone WINE_PHONE [--paced-port N]
#                     TEST_PROGRAM [ARGS...]
# With --paced-port, a phone paced at 115200 bit/s with a bank of five large rings is linked as
# COM N too (TONVALE_PORT_PACED), for measuring.
# WINE_PHONE is the natively built wine_phone; it checks on the phone's side, when stopped,
# what the sections and the line settings were. Every wait is bounded.
set -euo pipefail

prefix='' wine_run='' phone='' paced_port=''
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --wine-run) wine_run=$2; shift 2 ;;
    --phone) phone=$2; shift 2 ;;
    --paced-port) paced_port=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ -z "$wine_run" ] || [ -z "$phone" ] || [ $# -lt 1 ]; then
  echo "usage: $0 --prefix DIR --wine-run PROGRAM --phone WINE_PHONE [--paced-port N]" \
    "TEST_PROGRAM [ARGS...]" >&2
  exit 2
fi
test_program=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/tonvale-wine-link.XXXXXX")
mkdir "$work/seed" "$work/expect" "$work/hold"
pids=()
names=()
declare -A outputs
cleanup() {
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The prefix exists and its server runs once any Windows program has started.
"$wine_run" cmd /c exit
devices="$prefix/dosdevices"
[ -d "$devices" ] || { echo "no $devices" >&2; exit 1; }

# start_phone KIND PORT... : one phone, linked as each of the ports. The Sony phone, the one
# that transfers banks, shows its sections in seed/, checks them against expect/ and holds the
# replies that a test asks for in hold/; the phone whose size reply carries XOFF shows its own in
# xoff-seed/.
start_phone() {
  local kind=$1 fifo="$work/$1.out" pid line
  shift
  local args=(--kind "$kind")
  if [ "$kind" = sony ]; then
    args+=(--seed-dir "$work/seed" --expect-dir "$work/expect" --hold-dir "$work/hold")
  elif [ "$kind" = xoff-size ]; then
    mkdir -p "$work/xoff-seed"
    args+=(--seed-dir "$work/xoff-seed")
  fi
  for port in "$@"; do
    args+=(--link "$devices/com$port")
  done
  mkfifo "$fifo"
  "$phone" "${args[@]}" >"$fifo" 2>"$work/$kind.err" &
  pid=$!
  pids+=("$pid")
  names+=("$kind")
  exec {out}<"$fifo"
  outputs[$pid]=$out
  if ! read -r -t 20 -u "$out" line || [ "${line%% *}" != ready ]; then
    echo "the $kind phone did not start: $(cat "$work/$kind.err")" >&2
    exit 1
  fi
}

absent=9
rm -f "$devices/com$absent"
start_phone sony 3 12
start_phone mixed-case-sony 4
start_phone silent-ati1 5
start_phone error-ati2 6
start_phone hang-up-at-size 7
start_phone xoff-size 8
start_phone falls-silent 1
if [ -n "$paced_port" ]; then
  start_phone paced-bank "$paced_port"
fi

status=0
TONVALE_PORT_SONY=3 TONVALE_PORT_SONY_ABOVE_9=12 TONVALE_PORT_MIXED_CASE_SONY=4 \
  TONVALE_PORT_SILENT_ATI1=5 TONVALE_PORT_ERROR_ATI2=6 TONVALE_PORT_HANG_UP_AT_SIZE=7 \
  TONVALE_PORT_ABSENT=$absent TONVALE_PORT_XOFF_SIZE=8 TONVALE_PORT_PACED=$paced_port \
  TONVALE_PORT_FALLS_SILENT=1 \
  TONVALE_SEED_DIR="Z:$work/seed" TONVALE_EXPECT_DIR="Z:$work/expect" \
  TONVALE_HOLD_DIR="Z:$work/hold" \
  TONVALE_XOFF_SEED_DIR="Z:$work/xoff-seed" \
  timeout 300 "$wine_run" "$test_program" "$@" || status=$?

# Each phone reports what it saw and fails on anything wrong.
for i in "${!pids[@]}"; do
  pid=${pids[$i]}
  kill -TERM "$pid" 2>/dev/null || true
  if ! timeout 20 cat <&"${outputs[$pid]}"; then
    echo "the ${names[$i]} phone did not stop" >&2
    kill -KILL "$pid" 2>/dev/null || true
    status=1
  fi
  phone_status=0
  wait "$pid" || phone_status=$?
  if [ "$phone_status" -ne 0 ]; then
    echo "the ${names[$i]} phone failed (exit $phone_status): $(cat "$work/${names[$i]}.err")" >&2
    status=1
  fi
done
pids=()
exit "$status"
