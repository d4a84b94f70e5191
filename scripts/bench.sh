#!/usr/bin/env bash
# Runs the benchmark in the folder that holds it and its shaders, on the
# desktop when there is one, else under a private X server. Extra arguments
# go to the benchmark (--frames=N, --rounds=N, ...).
#
# Then the paused program against the drawing one, on X11, Wayland and, when
# WINDOWS_DIR (build-windows unless set) holds the Windows build, under Wine
# on that build's prefix; each on a display of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
shift
windows_dir=${WINDOWS_DIR:-$root/build-windows}
windows=()
if [ -f "$windows_dir/vemtor.exe" ] && command -v wine >/dev/null; then
  windows_dir=$(cd "$windows_dir" && pwd)
  windows=(--windows-exe="$windows_dir/vemtor.exe" --wine-run="$root/scripts/wine-run.sh"
           --wine-prefix="$windows_dir/wine")
fi
cd "$build_dir/bench"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  ./vemtor_bench "$@"
else
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" ./vemtor_bench "$@"
fi

exec ./vemtor_pausebench "${windows[@]}"
