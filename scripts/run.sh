#!/usr/bin/env bash
# Starts the built program in the folder that holds it and its shaders. With no
# display it runs a few seconds under a private X server instead and saves a
# screenshot of what it drew.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
shift
cd "$build_dir"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./vemtor "$@"
fi

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  ./vemtor "$@" &
  pid=$!
  sleep 3
  import -window root screenshot.png
  xdotool key Escape
  wait $pid
' run "$@"
echo "No display: ran under Xvfb and saved the picture to $build_dir/screenshot.png"
