#!/usr/bin/env bash
# Saves a picture of the program's window: runs the built program (it builds
# nothing) under a private X server, in the folder that holds it and its
# shaders, and after three seconds of the orbit saves the window alone, at
# its own size, then ends it with Escape.
#   make build && bash scripts/screenshot.sh        # the README's picture
#   bash scripts/screenshot.sh BINARY PICTURE [ARG...]
# With no arguments it draws build/vemtor -w into docs/screenshot.png; with
# BINARY and PICTURE the program gets exactly the ARGs that follow.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -eq 0 ]; then
  set -- "$repo/build/vemtor" "$repo/docs/screenshot.png" -w
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [BINARY PICTURE [ARG...]]" >&2
  exit 2
fi
binary=$1
output=$2
shift 2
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
mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
cd "$build_dir"

# shellcheck disable=SC2016 # a script of its own, expanded by the bash that runs it
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  set -euo pipefail
  binary=$1
  output=$2
  shift 2
  "$binary" "$@" &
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
' screenshot "$binary" "$output" "$@"
echo "Saved $output"
