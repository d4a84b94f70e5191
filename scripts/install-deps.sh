#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vemtor need.
# Does nothing when every package is already present.
set -euo pipefail

# To build: the compilers (Clang with libc++ for the sanitizer build) and the
# libraries the program links.
build=(
  build-essential cmake pkg-config
  clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev
  libsdl2-dev libglew-dev libglm-dev libgl1-mesa-dev libwayland-dev
  libgtest-dev googletest
)
# To run: Mesa's drivers, and the plugin with which libdecor draws the title
# bar that a Wayland compositor such as GNOME's or weston leaves to the
# window (Debian only recommends it, and recommendations are not installed).
run=(
  libgl1-mesa-dri libdecor-0-plugin-1-cairo
)
# To test: private X servers and a Wayland compositor, real input, pictures,
# call traces and memcheck.
test=(
  xvfb xauth xdotool imagemagick apitrace valgrind weston
)

missing=()
for p in "${build[@]}" "${run[@]}" "${test[@]}"; do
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
