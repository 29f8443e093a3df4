#!/usr/bin/env bash
# Fuzzes the bridge's message decoding and the URL and pattern parsing behind the permission check
# with libFuzzer (clang from Debian, AddressSanitizer and UndefinedBehaviorSanitizer), each target
# for a fixed time. Not part of the tests.
#
#   bench/fuzz/run.sh [SECONDS_PER_TARGET]     (default 120)
#
# Seeds live in bench/fuzz/corpus/<target>/ (small, kept in the tree); what a run finds goes to
# FUZZ_BUILD_DIR (default build-fuzz/) as corpus/<target>/ and, for a crash, crash-* files there.
# libstdc++ 12 offers std::expected only where __cpp_concepts says C++20 concepts in full; clang 16
# implements what it needs (conditionally trivial special members) but still reports the older
# level, so the level is set by hand. Clang 14 lacks the feature itself. Drop the switch once the
# compiler reports 202002.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-120}"
out="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
cxx="${FUZZ_CXX:-clang++-16}"

bash "$root/scripts/install-deps.sh" clang-16 libclang-rt-16-dev
mkdir -p "$out"

flags=(-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -O1 -g -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -I"$root/shell/include" -I"$root/shell/src" -I"$root/host/config"
       $(pkg-config --cflags nlohmann_json glib-2.0))
libs=($(pkg-config --libs glib-2.0))
core=(shell/src/bridge/envelope.cpp shell/src/bridge/url_pattern.cpp shell/src/bridge/permission_table.cpp
      shell/src/bridge/glob.cpp shell/src/web/url.cpp shell/src/web/uri_split.cpp shell/src/gtk/uri.gtk.cpp
      shell/src/core/fatal.cpp
      host/config/permissions.cpp)

# The code under test once, instrumented for coverage; each target links it with its own entry.
mkdir -p "$out/obj"
objects=()
for source in "${core[@]}"; do
  object="$out/obj/$(echo "$source" | tr / _).o"
  if [ ! -f "$object" ] || [ "$root/$source" -nt "$object" ]; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$root/$source" -o "$object"
  fi
  objects+=("$object")
done

status=0
for target in envelope url; do
  echo "== $target: building"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/${target}_fuzz.cpp" "${objects[@]}" "${libs[@]}" \
    -o "$out/${target}_fuzz"
  mkdir -p "$out/corpus/$target"
  echo "== $target: fuzzing for $seconds s"
  # New inputs go to the first folder; the seeds in the tree are only read.
  if ! (cd "$out" && "./${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -max_len=8192 -dict="$here/${target}.dict" -print_final_stats=1 \
          "corpus/$target" "$here/corpus/$target" 2>"$target.log"); then
    echo "!! $target: a finding; see $out/$target.log and $out/crash-*"
    status=1
  fi
  grep -aE "DONE|^stat::(number_of_executed_units|peak_rss_mb)" "$out/$target.log" || true
  echo "   corpus: $(ls "$out/corpus/$target" | wc -l) inputs"
done
exit $status
