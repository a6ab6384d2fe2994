#!/usr/bin/env bash
# Renders what callers see of the door on the sample library to PNG, one
# picture per screen, from the door's own output captured on a
# pseudo-terminal:
#   scripts/screenshots.sh [OUTDIR]      (default docs/, as the README shows)
# FOLIVOX_BIN names the directory of the folivox to run; without it the
# default preset is built and used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
if [ -z "${FOLIVOX_BIN:-}" ]; then
  "$root/scripts/deps.sh"
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default >/dev/null)
  FOLIVOX_BIN=$root/build/default/bin
fi
command -v ansilove >/dev/null || { echo "screenshots.sh needs ansilove (scripts/deps.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/scripts/screenshots.py" "$FOLIVOX_BIN/folivox" "$work"
for ans in "$work"/*.ans; do
  png=$out/screen-$(basename "$ans" .ans).png
  ansilove -q -o "$png" "$ans" >/dev/null
  [ -s "$png" ] || { echo "no picture written: $png" >&2; exit 1; }
  echo "$png"
done
