#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (any error or warning
# fails), installs it on this machine (root only: this is CI's check), runs
# the installed door once on a copy of the installed sample library through
# a pseudo-terminal, and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "check_package.sh installs a package: run it as root (CI does)." >&2
  exit 1
fi
scripts/deps.sh
dpkg-query -W -f='${Status}' lintian 2>/dev/null | grep -q "install ok installed" \
  || { export DEBIAN_FRONTEND=noninteractive; apt-get update -qq && apt-get install -y -qq lintian >/dev/null; }
cmake --preset ci >/dev/null
cmake --build --preset ci
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config build/ci/CPackConfig.cmake -B "$out" >/dev/null
deb=$(echo "$out"/folivox_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends
lintian --fail-on error,warning "$deb"
echo "lintian: no errors or warnings"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --reinstall "$deb" >/dev/null
trap 'dpkg -r folivox >/dev/null; rm -rf "$out"' EXIT
[ "$(folivox --version)" = "folivox $(dpkg-deb -f "$deb" Version)" ]
(cd tests && /usr/bin/python3 installed_door.py /usr)
# The installed sample, checked by the installed editor with the installed
# driver: nothing to say.
sample=$(mktemp -d)
cp -r /usr/share/folivox/sample "$sample/library"
report=$(foliedit -C "$sample/library" check) || { echo "foliedit check on the sample: $report"; exit 1; }
rm -rf "$sample"
echo "foliedit check: the installed sample is clean"
