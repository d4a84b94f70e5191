#!/usr/bin/env bash
# Starts the built program in the folder that holds it and its shaders. With no
# display it runs a few seconds under a private X server instead and saves a
# picture of its window.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
shift

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cd "$build_dir"
  exec ./vemtor "$@"
fi

bash "$(dirname "${BASH_SOURCE[0]}")/screenshot.sh" "$build_dir/vemtor" "$build_dir/screenshot.png" "$@" >/dev/null
echo "No display: ran under Xvfb and saved the picture of the window to $build_dir/screenshot.png"
