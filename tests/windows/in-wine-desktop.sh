#!/usr/bin/env bash
# Runs a Windows program in wine's virtual desktop, whose taskbar has a notification area: the
# prefix's programs all start there once its Explorer settings name the desktop.
# Usage: in-wine-desktop.sh <wine-run.sh> <program> [arguments...]
set -euo pipefail
run="$1"
shift
"$run" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d vlmr /f >/dev/null 2>&1
"$run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v vlmr /d 1365x768 /f >/dev/null 2>&1
exec "$run" "$@"
