#!/usr/bin/env bash
# Runs the Windows face under Wine on a virtual X display of its own (Xvfb), in the Wine
# prefix of the window's tests; nothing of Wine outlives the display.
#   run-window-tests.sh --prefix DIR --wine-run PROGRAM [--phone WINE_PHONE [--paced-port N]]
#                       [--dpi N] TEST_PROGRAM [ARGS...]
#       a GoogleTest program; with --phone, against phones that run-link-tests.sh starts, with
#       --paced-port a paced one on COM N too; with --dpi, on a screen of N dots per inch (96
#       otherwise), told to it as TONVALE_EXPECT_DPI
#   run-window-tests.sh --prefix DIR --wine-run PROGRAM --program TONVALE_EXE [--screenshot PNG]
#       starts the program, checks its window as the display shows it, and may photograph it;
#       LC_ALL chooses the system's locale
#   run-window-tests.sh --prefix DIR --wine-run PROGRAM --installer SETUP_EXE
#       installs silently, checks what was installed, uninstalls and checks that it is gone
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arguments=("$@")

prefix='' wine_run='' phone='' paced_port='' program='' screenshot='' installer='' dpi=96
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --wine-run) wine_run=$2; shift 2 ;;
    --phone) phone=$2; shift 2 ;;
    --paced-port) paced_port=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --screenshot) screenshot=$2; shift 2 ;;
    --installer) installer=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ -z "$wine_run" ] ||
   { [ -z "$program" ] && [ -z "$installer" ] && [ $# -lt 1 ]; }; then
  sed -n '2,15s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi

# A display of its own: 24-bit colour, so that the tests can read the colours they painted.
if [ -z "${TONVALE_WINDOW_DISPLAY:-}" ]; then
  export TONVALE_WINDOW_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "${arguments[@]}"
fi

export WINEPREFIX=$prefix
export WINEDEBUG="${WINEDEBUG:--all}"
work=$(mktemp -d "${TMPDIR:-/tmp}/tonvale-window.XXXXXX")
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The screen's resolution, set on every run, so that one run's setting never reaches another.
timeout 300 "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d "$dpi" /f >/dev/null
export TONVALE_EXPECT_DPI=$dpi

# The window of the given title as the display has it: "x y width height", or nothing.
window_geometry() {
  local info
  info=$(xwininfo -name "$1" 2>/dev/null) || return 0
  awk '/Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF}
       /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {if (w) print x, y, w, h}' <<<"$info"
}

if [ -n "$program" ]; then
  title="Tonvale v1.2"
  program=$(realpath "$program")
  # An empty folder as the current directory: no back.bmp.
  (cd "$work" && exec "$wine_run" "$program") &
  started=$!
  screen_width=$(xwininfo -root | awk '/^ *Width:/ {print $NF}')
  screen_height=$(xwininfo -root | awk '/^ *Height:/ {print $NF}')
  wanted="$(((screen_width - 464) / 2)) $(((screen_height - 210) / 2)) 464 210"
  geometry=
  seen=0
  # Generous: the prefix may start for the first time. Wine may map the window before it takes
  # its place, so a window that is found is given a few seconds to settle before it is judged.
  for _ in $(seq 1 600); do
    geometry=$(window_geometry "$title")
    if [ -n "$geometry" ]; then
      [ "$geometry" = "$wanted" ] && break
      seen=$((seen + 1))
      [ "$seen" -ge 50 ] && break
    fi
    kill -0 "$started" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$geometry" ]; then
    echo "no window titled \"$title\" appeared" >&2
    exit 1
  fi
  read -r x y width height <<<"$geometry"
  status=0
  if [ "$width" != 464 ] || [ "$height" != 210 ]; then
    echo "the window is ${width}x${height}, not 464x210" >&2
    status=1
  fi
  if [ "$x" != $(((screen_width - 464) / 2)) ] || [ "$y" != $(((screen_height - 210) / 2)) ]; then
    echo "the window at $x,$y is not centred on the ${screen_width}x${screen_height} screen" >&2
    status=1
  fi
  if [ -n "$screenshot" ]; then
    # Once painted: the last control painted is the one the picture needs least.
    sleep 2
    import -window root -crop "${width}x${height}+${x}+${y}" +repage "$screenshot"
  fi
  exit "$status"
fi

if [ -n "$installer" ]; then
  target='C:\TonvaleTest'
  installed="$prefix/drive_c/TonvaleTest"
  entry="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tonvale.lnk"
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tonvale'
  # A 64-bit installer writes the 64-bit registry, which a 64-bit Windows keeps apart from the
  # 32-bit programs' view (and Wine's reg may be a 32-bit program).
  view=()
  case "$(file -b "$installer")" in
    PE32+*) view=(/reg:64) ;;
  esac
  status=0
  timeout 300 "$wine_run" "$installer" /S "/D=$target"
  for file in "$installed/Tonvale.exe" "$installed/tonvale-cli.exe" "$installed/Uninstall.exe" \
    "$entry"; do
    [ -s "$file" ] || { echo "not installed: $file" >&2; status=1; }
  done
  # The command line that was installed runs.
  cli_version=$(timeout 120 "$wine_run" "$target\\tonvale-cli.exe" --version </dev/null) ||
    { echo "the installed tonvale-cli.exe does not run" >&2; status=1; }
  [ "$cli_version" = "Tonvale v1.2" ] ||
    { echo "the installed tonvale-cli.exe says \"$cli_version\"" >&2; status=1; }
  timeout 60 wine reg query "$key" /v UninstallString "${view[@]}" >/dev/null ||
    { echo "no uninstall entry $key" >&2; status=1; }
  # In place (_?=), so that the uninstaller ends before it is checked; it stays behind itself.
  timeout 300 wine "$target\\Uninstall.exe" /S "_?=$target"
  for file in "$installed/Tonvale.exe" "$installed/tonvale-cli.exe" "$entry"; do
    [ ! -e "$file" ] || { echo "left after uninstalling: $file" >&2; status=1; }
  done
  if timeout 60 wine reg query "$key" "${view[@]}" >/dev/null 2>&1; then
    echo "the uninstall entry is left: $key" >&2
    status=1
  fi
  rm -rf "$installed"
  exit "$status"
fi

status=0
if [ -n "$phone" ]; then
  paced=()
  if [ -n "$paced_port" ]; then
    paced=(--paced-port "$paced_port")
  fi
  bash "$here/../../support/run-link-tests.sh" --prefix "$prefix" --wine-run "$wine_run" \
    --phone "$phone" "${paced[@]}" "$@" || status=$?
else
  timeout 300 "$wine_run" "$@" || status=$?
fi
exit "$status"
