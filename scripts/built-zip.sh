#!/usr/bin/env bash
# Names the zip a build folder made: DIR/vemtor-VERSION-KIND.zip, of the
# version the project had when CMake configured DIR (as its cache keeps it),
# so that a zip of another version left in the folder is never taken for it.
#
# Usage: scripts/built-zip.sh DIR KIND
#   KIND  win64 (make windows) or web (make web)
# Prints the zip's absolute path. Fails with a line on standard error when
# DIR was not configured or holds no zip of its version.
set -euo pipefail

log() { echo "built-zip: $*" >&2; }

[ $# -eq 2 ] || { log "usage: $0 DIR KIND"; exit 2; }
dir=$1
kind=$2
case $kind in
  win64) target=windows ;;
  web) target=web ;;
  *) log "unknown KIND '$kind': win64 or web"; exit 2 ;;
esac
cache=$dir/CMakeCache.txt
[ -f "$cache" ] || { log "$dir was not configured (no CMakeCache.txt): make $target"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$cache")
[ -n "$version" ] || { log "no project version in $cache"; exit 1; }
name=vemtor-$version-$kind.zip
zip=$(cd "$dir" && pwd)/$name
[ -f "$zip" ] || { log "no $name in $dir: make $target"; exit 1; }
echo "$zip"
