#!/usr/bin/env bash
# Style checks CI runs: the C++ follows .clang-format, and every page script is valid JavaScript.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
# What clang-format would change goes to stderr.
cmake --build "$build" --target format-check >/dev/null
for script in "$root"/shell/js/*.js "$root"/src/*.js; do
  node --check "$script"
done
echo "lint: format and page scripts clean"
