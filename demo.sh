#!/usr/bin/env bash
# Builds the door and runs it in local mode on the sample library in demo/,
# in this terminal. demo/door.cfg is set for a BBS host (code page 437);
# a UTF-8 terminal gets UTF-8 through FOLIVOX_CHARSET instead, so that file
# stays what a sysop copies.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
if [ -z "${FOLIVOX_CHARSET:-}" ]; then
  case "$(locale charmap 2>/dev/null)" in
    UTF-8 | utf8) export FOLIVOX_CHARSET=UTF8 ;;
  esac
fi
cd demo
exec ../build/default/bin/folivox DOOR32.SYS "$@"
