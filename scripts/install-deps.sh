#!/usr/bin/env bash
# Installs the Debian 12 packages the client, its tests and benchmarks need.
# Idempotent and quiet when everything is already present. Extra package names given as arguments
# are installed too (scripts/install-bench-deps.sh uses that).
set -euo pipefail

packages=(
  build-essential pkg-config cmake ninja-build clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev
  libbrotli-dev brotli nlohmann-json3-dev libdbusmenu-glib-dev libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl ca-certificates xvfb xauth xserver-xorg-core xserver-xorg-video-dummy openbox xdotool x11-utils x11-xserver-utils wmctrl trayer
  python3-gi gir1.2-glib-2.0 gir1.2-atspi-2.0 at-spi2-core dbus dbus-x11 iproute2 util-linux
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio gstreamer1.0-plugins-good gstreamer1.0-plugins-base sox
  fonts-wqy-microhei desktop-file-utils appstream imagemagick ccache
  weston libweston-10-dev wayland-utils xdg-desktop-portal xdg-desktop-portal-dev
  "$@"
)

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
