#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again.
set -euo pipefail

packages=(
  cmake g++ pkg-config make ccache lld
  juce-modules-source
  libfreetype-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxss-dev libxtst-dev
  libpng-dev libjpeg-dev libcurl4-openssl-dev libasound2-dev
  libegl-dev libepoxy-dev libgl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  libmuparser-dev libsnappy-dev libv4l-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils x11-apps openbox imagemagick xdg-utils
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber dbus
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base
  fonts-roboto-unhinted
  trayer
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
