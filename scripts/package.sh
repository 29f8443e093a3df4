#!/usr/bin/env bash
# Builds the Debian package vlmr_<version>_<arch>.deb into build/package/ (or the directory given).
# The build runs in a copy of the source tree, so the checkout stays clean.
# VLMR_PACKAGE_NO_INSTALL=1 skips installing missing Debian packages first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build/package}" && cd "${1:-$root/build/package}" && pwd)"
[ "${VLMR_PACKAGE_NO_INSTALL:-}" = 1 ] || bash "$root/scripts/install-deps.sh"

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
src="$out/vlmr-$version"
rm -rf "$src"
mkdir -p "$src"
# Tracked and new files as they are in the work tree (no build directories, no VCS data).
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$src"
else
  (cd "$root" && tar --exclude-vcs --exclude='./build*' --exclude='./obj-*' -cf - .) | tar -xf - -C "$src"
fi

# debhelper gives its build steps a HOME of their own: keep ccache on the caller's cache and settings,
# so a rebuild only compiles what changed.
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
  config="${XDG_CONFIG_HOME:-$HOME/.config}/ccache/ccache.conf"
  [ -n "${CCACHE_CONFIGPATH:-}" ] || [ ! -f "$config" ] || export CCACHE_CONFIGPATH="$config"
fi

cd "$src"
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" dpkg-buildpackage -us -uc -b
rm -rf "$src"
ls "$out"/vlmr_"$version"_*.deb
