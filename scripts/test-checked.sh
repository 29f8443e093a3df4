#!/usr/bin/env bash
# The checked run: a Debug build into build-checked/ (or $CHECKED_BUILD_DIR) with the shell's
# assertions on (the thread contract) and AddressSanitizer + UndefinedBehaviorSanitizer; then the
# unit tests and the end-to-end suite on it, once each. Any report or failed assertion fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CHECKED_BUILD_DIR:-$root/build-checked}"
bash "$root/scripts/install-deps.sh"
start=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLMR_ASSERTIONS=ON \
  -DVLMR_SANITIZE=address,undefined -DVLMR_BENCH=OFF -DVLMR_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "checked build: $(($(date +%s) - start)) s"
cd "$build"
start=$(date +%s)
ctest --output-on-failure -j"$(nproc)" -R '^unit\.'
echo "checked unit tests: $(($(date +%s) - start)) s"
start=$(date +%s)
# The package is built from the source tree as players get it, and the Windows build is a tree of its
# own, not this build: nothing to check.
ctest --output-on-failure -j2 -E '^(unit\.|packaging|windows)'
echo "checked end-to-end tests: $(($(date +%s) - start)) s"
