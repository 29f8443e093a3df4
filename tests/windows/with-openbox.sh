#!/usr/bin/env bash
# Runs a command with openbox managing the windows of $DISPLAY, as on the Linux tests' desktop, and
# ends openbox with it: wine's windows are then managed X windows (maximize and full screen go
# through the window manager's state, as on a desktop).
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null || true' EXIT
trap 'exit 143' TERM INT
# openbox has started once it names itself on the root window.
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  kill -0 "$wm" 2>/dev/null || { echo "openbox did not start" >&2; exit 1; }
  sleep 0.05
done
"$@"
