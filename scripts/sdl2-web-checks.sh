#!/usr/bin/env bash
# Writes the results of SDL2's configure checks, as a configure of it for the
# web left them in its CMakeCache.txt, as an initial cache for `cmake -C`
# (cmake/sdl2-web-checks.cmake, which scripts/web-deps.sh reads). A
# configure that finds a check's result already set does not run the check.
#
# Usage: scripts/sdl2-web-checks.sh SDL_BUILD_DIR > cmake/sdl2-web-checks.cmake
# Run again whenever the SDL2 version, Emscripten or the build options change.
set -euo pipefail
cache=$1/CMakeCache.txt
[ -f "$cache" ] || { echo "no $cache" >&2; exit 1; }

echo "# SDL2's configure checks for the web, made with emcc $(emcc -dumpversion)"
echo "# by scripts/sdl2-web-checks.sh from a configure that ran every check."
# Each check result is an INTERNAL entry whose comment says what was checked
# ("Have include ...", "Have function ...", "Test ..."), on the line above it.
awk '
  /^\/\/(Have|Test) / { doc = substr($0, 3); next }
  doc != "" && /:INTERNAL=/ {
    split($0, parts, ":INTERNAL=")
    printf "set(%s \"%s\" CACHE INTERNAL \"%s\")\n", parts[1], parts[2], doc
  }
  { doc = "" }
' "$cache"
