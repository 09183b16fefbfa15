#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the client.
# Only installs what is missing; uses sudo when not run as root. The tests
# start the program on a private X server (xvfb) and a headless Wayland
# compositor (weston, with Qt's Wayland platform, qt6-wayland) as well as
# offscreen.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-16 libclang-rt-16-dev lld
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools libgl-dev
  qt6-httpserver-dev qt6-multimedia-dev qt6-svg-dev qt6-qpa-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev
  libqrencode-dev libzbar-dev libsodium-dev libtag1-dev libglib2.0-dev libxcb1-dev
  dbus dbus-x11 gnome-keyring
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-pulseaudio pulseaudio pulseaudio-utils glib-networking
  fonts-wqy-microhei
  curl desktop-file-utils git xvfb python3
  qt6-wayland weston
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# A fresh machine may be running its first updates: wait up to 10 minutes for
# another package manager run to release its lock instead of failing at once.
lock_wait=(-o DPkg::Lock::Timeout=600)

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
