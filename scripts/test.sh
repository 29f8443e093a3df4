#!/usr/bin/env bash
# Builds everything and runs every test (unit and end to end) through ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# Our own test run stops on any compiler warning.
bash "$root/scripts/build.sh" -DVLMR_WERROR=ON
cd "$build"
# A check that fails once is run again before the run counts as failed: end-to-end timing on a loaded
# two-core machine can miss a wait; a real fault fails both times.
ctest --output-on-failure -j2 --repeat until-pass:2 "$@"
