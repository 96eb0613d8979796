#!/usr/bin/env bash
# Installs the Debian packages the suite builds and tests with, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  socat xvfb xauth imagemagick
  dosfstools mtools fusefat exfatprogs exfat-fuse fuse3 util-linux libblkid-dev libudev-dev
  nlohmann-json3-dev
  dpkg-dev lintian desktop-file-utils scdoc librsvg2-bin bash-completion
  libxxhash-dev xxhash dbus-daemon
  libcairo2-dev libpango1.0-dev fonts-dejavu-core
  libmseed-dev mseed2sac libxml2-utils libxml2-dev libfftw3-dev libssl-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
