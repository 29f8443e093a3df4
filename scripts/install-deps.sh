#!/usr/bin/env bash
# Installs the Debian 12 packages the client, its tests, benchmarks and package need.
# Idempotent and quiet when everything is already present. Extra package names given as arguments
# are installed too (scripts/install-bench-deps.sh uses that).
set -euo pipefail

packages=(
  # Build: g++ (and clang with libc++, CI's second compiler), the libraries the client links, the
  # embedding tools.
  build-essential clang-16 libc++-16-dev libc++abi-16-dev pkg-config cmake ninja-build ccache clang-format
  # Style and static checks in CI: clang-tidy on the shell, a syntax check of the page scripts.
  clang-tidy-16 nodejs
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libbrotli-dev brotli nlohmann-json3-dev
  # What the game's pages play: AAC and H.264 (libav), AV1 (bad).
  gstreamer1.0-libav gstreamer1.0-plugins-bad
  # Unit tests and benchmarks.
  libgtest-dev libgmock-dev libbenchmark-dev
  # End-to-end tests: X servers, window manager and X tools, the private bus and namespace, the test
  # CA, sound, accessibility and GObject introspection for the helpers, a CJK font for the dialogs.
  python3 python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-atspi-2.0 at-spi2-core
  xvfb xserver-xorg-core xserver-xorg-video-dummy openbox xdotool x11-utils x11-xserver-utils wmctrl trayer
  imagemagick dbus-daemon libglib2.0-bin iproute2 util-linux openssl ca-certificates
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  fonts-wqy-microhei
  # GNOME Shell 43 for the desktop lane: mutter with Xwayland, the AppIndicator extension (the tray),
  # gsd-xsettings for X11 sessions, GNOME's portal backends, and gjs for the shell's notification service.
  gnome-shell gnome-shell-extension-appindicator mutter xwayland gsettings-desktop-schemas
  gnome-settings-daemon xdg-desktop-portal-gnome xdg-desktop-portal-gtk gjs
  # Wayland: the compositor, its test input module's headers, the desktop portal.
  weston libweston-10-dev xdg-desktop-portal
  # KDE Plasma 5.27 for the desktop lane: KWin on Wayland and X11, the shell (tray, notifications),
  # kded5 and kglobalaccel5, the KDE portal backend; the desktop shell's own layout (panel and tray)
  # is in plasma-desktop-data.
  kwin-wayland kwin-x11 plasma-workspace plasma-workspace-wayland plasma-desktop-data qtwayland5
  xdg-desktop-portal-kde plasma-integration breeze breeze-icon-theme
  # The Windows cross-build and its tests under wine (fonts-wine for wine's dialogs), the program's
  # resources read back (icoutils), its installer (nsis), run under a Chinese locale made from the
  # locale sources (locales).
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine64 fonts-wine icoutils nsis locales
  # The Debian package and its checks.
  dpkg-dev debhelper devscripts lintian desktop-file-utils appstream
  "$@"
)

bash "$(dirname "$0")/make-player-user.sh"

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
