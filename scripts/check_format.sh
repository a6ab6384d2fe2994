#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from .clang-format.
# The tree is formatted whole, so a difference is always a slip.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find platform catalogue engine kit door editor driver bench fuzz \
                          -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | sort)
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (clang-format -i FILE mends it):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} files formatted"
