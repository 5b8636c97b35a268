#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build/fuzz, then runs each target for a bounded time. Any finding fails the run; its
# input is kept under build/fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Targets: link_replies parse_frame slot_files melody_record (all by default).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(link_replies parse_frame slot_files melody_record)
fi

# The largest input each target reads: a whole section or slot, and some room around it.
declare -A max_len=([link_replies]=24000 [parse_frame]=2100 [slot_files]=22000
  [melody_record]=22000)

cd "$root"
build=build/fuzz
cmake --preset fuzz ${TONVALE_WARNINGS_AS_ERRORS:+-DTONVALE_WARNINGS_AS_ERRORS=$TONVALE_WARNINGS_AS_ERRORS} \
  >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

failed=()
summary=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target      # grows while fuzzing; the committed seeds stay as they are
  artifacts=$build/artifacts/$target
  log=$build/$target.log
  mkdir -p "$corpus" "$artifacts"
  echo "fuzzing $target for ${seconds}s"
  status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("$target: FINDING (exit $status), see $log and $artifacts/")
    grep -E "invariant broken|ERROR:|SUMMARY:" "$log" | head -5 || true
  else
    summary+=("$target: ${runs:-no figures}, no finding")
  fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
