#!/usr/bin/env bash
# Builds the door and runs it in local mode on the sample library in demo/,
# in this terminal. demo/door.cfg is set for a BBS host (code page 437);
# this terminal gets UTF-8 through FOLIVOX_CHARSET instead, so that file
# stays what a sysop copies (FOLIVOX_CHARSET=CP437 ./demo.sh for a code
# page 437 terminal).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
export FOLIVOX_CHARSET="${FOLIVOX_CHARSET:-UTF8}"
cd demo
exec ../build/default/bin/folivox DOOR32.SYS "$@"
