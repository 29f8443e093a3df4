#!/usr/bin/env bash
# Opt-in extras for the benchmarks (not needed to build or test): Chromium, the --app=URL contender of
# bench/startup_memory/run.py. Idempotent and quiet when present.
set -euo pipefail
exec bash "$(dirname "$0")/install-deps.sh" chromium
