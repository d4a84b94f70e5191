#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vemtor need.
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev
  libsdl2-dev libglew-dev libglm-dev libgl1-mesa-dev libgl1-mesa-dri
  libgtest-dev googletest
  xvfb xauth xdotool imagemagick apitrace valgrind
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
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
