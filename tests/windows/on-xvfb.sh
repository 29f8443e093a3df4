#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb, which ends with it: for the Windows tests
# whose windows wine can only make on an X display.
set -euo pipefail
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
trap 'exit 143' TERM INT
read -r number <"$fifo"
DISPLAY=":$number" "$@"
