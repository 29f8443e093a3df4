#!/usr/bin/env bash
# Builds the client alone (no tests, no benchmarks) with clang into build-clang/ (or $CLANG_BUILD_DIR),
# every warning an error: the code must compile clean with a second compiler, and the shell's code
# pass clang-tidy (.clang-tidy). Debian 12's clang 16 with
# its libc++: clang 14, and clang 16 on libstdc++ 12, have no std::expected.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CLANG_BUILD_DIR:-$root/build-clang}"
bash "$root/scripts/install-deps.sh"
start=$(date +%s)
# libc++ linked in statically: its shared form needs LLVM's libunwind beside GStreamer's.
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++ -static-libstdc++" \
  -DVLMR_TESTS=OFF -DVLMR_BENCH=OFF -DVLMR_WERROR=ON -DVLMR_CLANG_TIDY=clang-tidy-16 "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target vlmr
echo "clang build: $(($(date +%s) - start)) s"
