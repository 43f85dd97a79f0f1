#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given time (seconds, default 600), starting
# from the seed corpora in tests/fuzz/corpus (copied, so the repository is never written).
# Prints each target's executions and coverage, and ends with "N passed, M failed".
#   scripts/fuzz.sh [SECONDS_PER_TARGET]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
bash scripts/deps.sh test || exit 1
[[ -f build-fuzz/build.ninja ]] || cmake --preset fuzz >/dev/null || exit 1
cmake --build build-fuzz --target fuzzers >/dev/null || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Two targets at a time, one per core of a small machine; reported in order afterwards.
run_target() {
  local target=$1
  (cd "$work" && "$OLDPWD/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target-" \
      "$work/$target" >"$work/$target.log" 2>&1)
  echo $? >"$work/$target.status"
}
targets=()
for corpus in tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  targets+=("$target")
  mkdir -p "$work/$target"
  cp "$corpus"/* "$work/$target/"
  run_target "$target" &
  (( ${#targets[@]} % 2 == 0 )) && wait
done
wait

passed=0 failed=0
for target in "${targets[@]}"; do
  log="$work/$target.log"
  status=$(cat "$work/$target.status")
  runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
    echo "fuzz_$target: ${seconds}s, ${runs:-?} executions, ${coverage:-no coverage line}, clean"
  else
    failed=$((failed + 1))
    echo "fuzz_$target: FAILED after ${runs:-?} executions"
    grep -E 'ERROR|SUMMARY|Test unit written|^==' "$log" | head -n 20
    cp "$work/$target"-crash-* "$work/$target"-leak-* "$work/$target"-timeout-* . 2>/dev/null || true
  fi
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
