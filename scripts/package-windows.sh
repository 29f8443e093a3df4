#!/usr/bin/env bash
# Cross-builds the Windows client with mingw-w64 into build/windows/ (or $BUILD_DIR) and makes its
# installer there, vlmr-<version>-windows-x64-setup.exe (NSIS: per user, 64-bit).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/windows}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DVLMR_BENCH=OFF -DVLMR_WERROR=ON "$@" >/dev/null
cmake --build "$build" --target installer -j"$(nproc)"
echo "installer: $(sed -n 's/^VLMR_INSTALLER:INTERNAL=//p' "$build/CMakeCache.txt")"
