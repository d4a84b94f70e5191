#!/usr/bin/env bash
# Checks that a build folder's CMake cache keeps none of what make
# test-windows and make test-web hand their tests: the zips and the Wine
# prefix reach the tests through the environment of their ctest run alone,
# so that a later make test in the same folder never finds them.
#
# Usage: scripts/no-zips-in-cache.sh CACHE
#   CACHE  a CMakeCache.txt (CI checks build/CMakeCache.txt)
# Prints the lines found, and fails naming them; a cache that cannot be read
# fails too, as it proves nothing.
set -euo pipefail

log() { echo "no-zips-in-cache: $*" >&2; }

[ $# -eq 1 ] || { log "usage: $0 CACHE"; exit 2; }
cache=$1
[ -r "$cache" ] || { log "cannot read $cache"; exit 2; }

# An entry is NAME:TYPE=VALUE; a NAME=VALUE written by hand counts as well.
if grep -E '^VEMTOR_(WINDOWS_ZIP|WEB_ZIP|TEST_WINEPREFIX)[:=]' "$cache"; then
  log "make test-windows or make test-web left the lines above in $cache"
  exit 1
fi
