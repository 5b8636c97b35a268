#!/usr/bin/env bash
# Start-up cost of the window under Xvfb: the time from start to the first painted window, and
# the resident memory of the idle window. Goals: under 250 ms and under 50 MB.
# Usage: scripts/bench-startup.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build/release}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake --preset release -B "$build_dir" > /dev/null
fi
cmake --build "$build_dir" --target tonvale_firstpaint > /dev/null
probe=$(realpath "$build_dir/src/ui/tonvale_firstpaint")

# Each run starts the program, paints the window once and ends: the whole start-up, with the
# loading of the libraries, as a user waits for it.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -s "$probe" <<'INNER'
set -euo pipefail
probe=$1
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
echo "== time from start to the first painted window (hyperfine, 30 runs)"
hyperfine --warmup 3 --runs 30 --style basic "$probe" 2>&1 | grep -E "Time|Range"
echo "== the same, measured inside the program (5 runs)"
for run in 1 2 3 4 5; do "$probe" | grep "first paint"; done
echo "== resident memory of the window, idle for 2 s after its first paint"
time_log=$(mktemp)
/usr/bin/time -v "$probe" 2000 2> "$time_log" | grep "resident memory"
grep "Maximum resident set size" "$time_log"
rm -f "$time_log"
INNER
