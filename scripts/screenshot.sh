#!/usr/bin/env bash
# Saves the picture of the README: runs the built program (default build/vemtor;
# it builds nothing) in its 800 by 600 window under a private X server, in the
# folder that holds it and its shaders, and after three seconds of the orbit
# saves the window to docs/screenshot.png, then ends it with Escape.
#   make build && bash scripts/screenshot.sh [path/to/vemtor]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=${1:-$repo/build/vemtor}
if [ ! -x "$binary" ]; then
  echo "No built program at $binary (make build first)" >&2
  exit 1
fi
build_dir=$(cd "$(dirname "$binary")" && pwd)
binary=$build_dir/$(basename "$binary")
for shader in vertex.glsl frag.glsl; do
  if [ ! -f "$build_dir/$shader" ]; then
    echo "No $shader beside the program in $build_dir" >&2
    exit 1
  fi
done

output=$repo/docs/screenshot.png
mkdir -p "$(dirname "$output")"
cd "$build_dir"

xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  set -euo pipefail
  binary=$1
  output=$2
  "$binary" -w &
  pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^Vemtor$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "The program showed no window" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  # Let the orbit turn a little way in.
  sleep 3
  import -window "$window" "$output"
  xdotool windowfocus "$window" key Escape
  wait "$pid"
' screenshot "$binary" "$output"
echo "Saved $output"
