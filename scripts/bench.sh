#!/usr/bin/env bash
# Runs the benchmark in the folder that holds it and its shaders, on the
# desktop when there is one, else under a private X server. Extra arguments
# go to the benchmark (--frames=N, --rounds=N, ...).
set -euo pipefail
build_dir=$(cd "$1" && pwd)
shift
cd "$build_dir/bench"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./vemtor_bench "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" ./vemtor_bench "$@"
