#!/usr/bin/env bash
# Installs the Debian packages of the groups named on the command line:
#   run   building and running Vemtor, and the picture `make run` saves
#         where there is no display
#   package  run's packages and what `make package` needs to build the
#         Debian package
#   test  everything `make test` needs: run's and package's packages, the
#         test tools, and lint's checkers, which a test runs
#   windows  the cross build for Windows and its tests under Wine
#   web   the browser build (make web) and its tests in Chromium, Firefox and WebKitGTK
#   lint  the checks of `make lint`: the C++ layout, the shell scripts and
#         the Python
# Does nothing when every package is already present.
set -euo pipefail

# shellcheck source=../versions.env
source "$(dirname "${BASH_SOURCE[0]}")/../versions.env"

usage="usage: $0 GROUP... (groups: run package test windows web lint)"

# To build: the compiler, the libraries the program links, and ImageMagick,
# which decodes the committed icon for the window (the screenshot uses it too).
build=(
  build-essential cmake pkg-config
  libsdl2-dev libglew-dev libglm-dev libgl1-mesa-dev libwayland-dev
  imagemagick
)
# To run: Mesa's drivers, and the plugin with which libdecor draws the title
# bar that a Wayland compositor such as GNOME's or weston leaves to the
# window (Debian only recommends it, and recommendations are not installed).
run=(
  libgl1-mesa-dri libdecor-0-plugin-1-cairo
)
# To run with no display: a private X server, the keys that end the program
# and the picture of its window.
screenshot=(
  xvfb xauth xdotool
)
# To build the Debian package: dpkg-shlibdeps, which works out its Depends,
# and file, with which CPack finds the binaries to hand it.
package=(
  dpkg-dev file
)
# To test: GoogleTest, Clang with libc++ for the sanitizer build (the LLVM
# of versions.env, whose Clang the Makefile names), a Wayland
# compositor, call traces, memcheck, the checkers of the menu entry, the
# AppStream metadata and the Debian package, and what the source fetch's test
# signs and serves its archives with (gpg, python3's http.server), and the
# WebSocket module with which the web driver's own test, with no browser,
# runs the driver.
test=(
  libgtest-dev googletest
  "clang-$LLVM_MAJOR" "libclang-rt-$LLVM_MAJOR-dev" "libc++-$LLVM_MAJOR-dev" "libc++abi-$LLVM_MAJOR-dev"
  weston apitrace valgrind
  desktop-file-utils appstream lintian
  gpg python3 python3-websocket
)

# The Windows build (`bash scripts/install-deps.sh windows`): the mingw-w64
# cross compiler with posix threads, what fetches and unpacks Debian's source
# packages of SDL2 and GLEW, Ninja that builds them, the headers and sources
# used as they are (GLM, GoogleTest), and Wine on a private X server. Of the
# run-time libraries Wine only recommends, its OpenGL needs the host's: libgl1
# and Mesa's drivers.
# The X extension libraries it also recommends (Xrender, Xrandr, Xi, Xcursor,
# Xcomposite) are left out: hidden from Wine, the tests pass all the same.
# ImageMagick packs the exe's icon from the PNGs; icoutils' wrestool and
# icotool read the icon and the version back out of the exe for the tests.
windows=(
  cmake make ninja-build g++-mingw-w64-x86-64-posix imagemagick icoutils
  dpkg-dev debian-archive-keyring
  libglm-dev googletest
  wine wine64 libgl1 libgl1-mesa-dri
  xvfb xauth
)

# The browser build (`bash scripts/install-deps.sh web`): Debian's
# Emscripten, which works offline (its ports, which download, are not used),
# what fetches and unpacks Debian's source package of SDL2, Ninja that
# builds it, GLM's headers; for the tests, the three browser engines as
# Debian packages them (never a browser that a package downloads): Chromium
# with its WebDriver, Firefox ESR, which speaks WebDriver BiDi itself, and
# WebKitGTK's WebDriver, which brings its MiniBrowser (some 127 MB to
# download, 519 MB on disk, over Chromium's); the driver's WebSocket module
# for Debian's python3, which also serves the page, and ImageMagick, which
# turns the browsers' screenshots into pictures the tests read; brotli and
# zopfli, which write the page's files precompressed beside them (zopfli's
# gzip is some 5 % smaller than gzip -9's, for the browsers that take no
# brotli).
web=(
  cmake make ninja-build emscripten
  dpkg-dev debian-archive-keyring
  libglm-dev
  chromium chromium-driver firefox-esr webkit2gtk-driver
  python3 python3-websocket imagemagick
  brotli zopfli
)

# `make lint`: the clang-format of the pinned LLVM, since its layout changes
# from one version to the next, shellcheck, and for the Python scripts of
# the tests and the web server pyflakes (names unused or undefined) and
# pycodestyle (their layout).
lint=(
  "clang-format-$LLVM_MAJOR" shellcheck pyflakes3 pycodestyle
)

# Step 1: the packages of the groups asked for.
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
wanted=()
for group in "$@"; do
  case "$group" in
    run) wanted+=("${build[@]}" "${run[@]}" "${screenshot[@]}") ;;
    package) wanted+=("${build[@]}" "${run[@]}" "${screenshot[@]}" "${package[@]}") ;;
    test) wanted+=("${build[@]}" "${run[@]}" "${screenshot[@]}" "${package[@]}" "${test[@]}" "${lint[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    web) wanted+=("${web[@]}") ;;
    lint) wanted+=("${lint[@]}") ;;
    *) echo "unknown group '$group'; $usage" >&2; exit 2 ;;
  esac
done

# Step 2: those not installed yet.
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Step 3: install them, as root.
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
