#!/usr/bin/env bash
# Builds the door and runs it in local mode on the sample library in demo/,
# in this terminal.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
cd demo
exec ../build/default/bin/folivox DOOR32.SYS "$@"
