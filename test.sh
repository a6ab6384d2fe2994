#!/usr/bin/env bash
# Builds everything and runs every test: unit tests and whole-program tests
# on a pseudo-terminal. With --sanitize, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
preset=ci
[ "${1:-}" = "--sanitize" ] && preset=sanitize
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
