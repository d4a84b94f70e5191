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

# The Windows build (`bash scripts/install-deps.sh windows`): the mingw-w64
# cross compiler with posix threads, what fetches and unpacks Debian's source
# packages of SDL2 and GLEW, the headers and sources used as they are (GLM,
# GoogleTest), and Wine on a private X server. Of the run-time libraries Wine
# only recommends, its OpenGL needs the host's: libgl1 and Mesa's drivers.
# The X extension libraries it also recommends (Xrender, Xrandr, Xi, Xcursor,
# Xcomposite) are left out: hidden from Wine, the tests pass all the same.
windows=(
  cmake make g++-mingw-w64-x86-64-posix
  dpkg-dev debian-archive-keyring
  libglm-dev googletest
  wine wine64 libgl1 libgl1-mesa-dri
  xvfb xauth
)

# No argument: everything for the Linux build; `windows`: that group alone.
wanted=("${build[@]}" "${run[@]}" "${test[@]}")
if [ "${1:-}" = windows ]; then
  wanted=("${windows[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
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
