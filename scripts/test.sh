#!/usr/bin/env bash
# Builds everything and runs every test (unit and end to end) through ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# Our own test run stops on any compiler warning.
bash "$root/scripts/build.sh" -DVLMR_WERROR=ON
cd "$build"
# Each check runs once: a check that needs a second try has a race to find.
ctest --output-on-failure -j2 "$@"
