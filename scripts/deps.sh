#!/usr/bin/env bash
# Installs the Debian packages the project needs to build and test, or, when
# not root, prints the line that does.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libncurses-dev nlohmann-json3-dev libutf8proc-dev pkg-config python3 python3-pyte python3-pexpect lrzsz
          dpkg-dev file groff-base ansilove clang clang-format libclang-rt-14-dev ripgrep)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
