#!/usr/bin/env bash
# Builds the client and runs it against the bundled stand-in game site.
# Options are passed to tests/e2e/demo.py (--headless, --login, --screenshot FILE).
# The namespace needs root; the client itself runs as the ordinary user vlmr-player (made by
# scripts/install-deps.sh), as it refuses root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" bash "$root/scripts/build.sh"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -E"
exec $sudo /usr/bin/python3 "$root/tests/e2e/demo.py" --bin "$build/host/vlmr" "$@"
