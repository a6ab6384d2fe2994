#!/usr/bin/env bash
# Builds the libFuzzer targets (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every target, all at once, on its
# committed corpus for a fixed time. Fails on any finding and keeps the
# input that caused it under build/fuzz/findings/.
#
#   fuzz/run.sh                 # each target for 5 seconds (what CI runs)
#   fuzz/run.sh 600             # each target for ten minutes
#   fuzz/run.sh 60 door_fuzz    # some targets only
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
[ $# -gt 0 ] && shift
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=$PWD/build/fuzz/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$bin"/*_fuzz; do targets+=("$(basename "$t")"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
declare -A pid
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  # New inputs go to the scratch directory; the committed corpus only seeds.
  "$bin/$t" "$work/$t" "$PWD/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$t-" >"$work/$t.log" 2>&1 &
  pid[$t]=$!
done
failed=()
for t in "${targets[@]}"; do
  if wait "${pid[$t]}"; then
    echo "fuzz: $t: $(grep -a -o 'Done [0-9]* runs' "$work/$t.log" | tail -1 || true)"
  else
    failed+=("$t")
  fi
done
for t in "${failed[@]}"; do
  mkdir -p "$findings"
  cp "$work/$t"-* "$findings/" 2>/dev/null || true
  echo "fuzz: $t FAILED; the input is kept in $findings/" >&2
  grep -a -E 'ERROR|check failed|SUMMARY|Test unit written' "$work/$t.log" | head -20 >&2
done
[ ${#failed[@]} -eq 0 ]
