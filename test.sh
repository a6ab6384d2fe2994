#!/usr/bin/env bash
# Builds everything and runs every test: unit tests and whole-program tests
# on a pseudo-terminal. With --sanitize, under AddressSanitizer and
# UndefinedBehaviorSanitizer. With --fuzz [seconds], the libFuzzer targets
# instead (fuzz/run.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
if [ "${1:-}" = "--fuzz" ]; then
  shift
  exec fuzz/run.sh "$@"
fi
preset=ci
[ "${1:-}" = "--sanitize" ] && preset=sanitize
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
