#!/bin/bash
# The seam, as the linker sees it: the Windows objects of the portable code (everything in the shell
# but the backend) leave undefined exactly the functions shell/src/platform/ declares.
# Usage: seam-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
nm=${NM:-x86_64-w64-mingw32-nm}
# The target's objects as the build has them now (a tree built before a file moved keeps the old one).
objects=$(cd "$build" && ninja -t targets all | grep -o '^shell/CMakeFiles/shell_portable\.dir/[^:]*\.obj' | sort -u |
  sed "s|^|$build/|")
[ -n "$objects" ] || { echo "no portable objects under $build" >&2; exit 1; }

defined=$(mktemp) undefined=$(mktemp) declared=$(mktemp)
trap 'rm -f "$defined" "$undefined" "$declared"' EXIT
# Names only (no parameters): the shell's functions, qualified, that these objects define or need.
names() { sed -E 's/^ *[0-9a-f]* *[A-Za-z] //; s/\[abi:cxx11\]//g; s/\(.*//' | grep -E '^shell::' | sort -u; }
"$nm" -C --defined-only $objects 2>/dev/null | grep -v ':$' | names >"$defined"
"$nm" -C -u $objects 2>/dev/null | grep -v ':$' | names >"$undefined"
# What the objects need of the rest of the shell: what none of them defines.
needed=$(comm -23 "$undefined" "$defined")

# Functions the seam declares: a name before "(" at the start of a declaration in namespace
# shell::platform, at the start of a line (the headers keep to that).
sed -nE 's/^[A-Za-z_][A-Za-z_:<>, *&0-9]*[ *&]([a-z_0-9]+)\(.*/shell::platform::\1/p' "$source"/shell/src/platform/*.hpp | sort -u >"$declared"

status=0
while read -r name; do
  [ -z "$name" ] && continue
  if ! grep -qxF "$name" "$declared"; then
    echo "undefined in the portable code, declared nowhere in platform/: $name"
    status=1
  fi
done <<<"$needed"
while read -r name; do
  if ! grep -qxF "$name" <<<"$needed"; then
    echo "declared in platform/, not needed by the portable code or defined there: $name"
    status=1
  fi
done <"$declared"
[ $status -eq 0 ] && echo "seam: $(grep -c . <<<"$needed") functions, each declared in platform/ and left to the backend"
exit $status
