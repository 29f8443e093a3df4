#!/usr/bin/env bash
# at-dpi.sh DPI WINE-RUN PROGRAM [ARGS...]: runs a Windows program through WINE-RUN with the
# desktop's DPI set to DPI in its prefix (the setting a Windows user changes as the display's scale).
set -euo pipefail
dpi="$1"
run="$2"
shift 2
"$run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
exec "$run" "$@"
