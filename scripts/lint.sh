#!/usr/bin/env bash
# Style checks CI runs: the C++ follows .clang-format, and every page script is valid JavaScript.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
# Quiet when clean; on a failure, what clang-format would change (without the build tool's lines).
if ! out=$(cmake --build "$build" --target format-check 2>&1); then
  grep -v -e '^\[' -e '^ninja: ' -e '^FAILED: ' -e '^cd .* && ' <<<"$out" >&2
  exit 1
fi
for script in "$root"/shell/js/*.js "$root"/src/*.js; do
  node --check "$script"
done
echo "lint: format and page scripts clean"
