#!/usr/bin/env bash
# Builds SDL2 for the browser (WebAssembly, WebGL2) with Debian's Emscripten,
# from Debian's own source package of the version the Linux build links, into
# a cache outside the clone. A second run finds the cache and builds nothing.
# Emscripten's own SDL2 port is not used: it downloads.
#
# Prints the prefix (include/, lib/, lib/cmake/, and glm/ through a link) as
# its only line on standard output; everything else goes to standard error.
# Give that prefix to CMake as -DVEMTOR_WEB_DEPS=... beside
# cmake/toolchain-emscripten.cmake.
#
# Usage: scripts/web-deps.sh   (JOBS=n to choose the parallel jobs)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../versions.env
source "$here/versions.env"
sdl_version=$SDL2_DEBIAN_VERSION
jobs=${JOBS:-$(nproc)}
toolchain=$here/cmake/toolchain-emscripten.cmake
# SDL2's configure runs some 300 checks one after another, each a compile
# and a link with emcc; their results for this very emcc are kept here, so
# that the configure only reads them.
checks=$here/cmake/sdl2-web-checks.cmake
checks_emcc=$EMCC_VERSION

log() { echo "web-deps: $*" >&2; }
# shellcheck source=deps-cache.sh
source "$here/scripts/deps-cache.sh"
# shellcheck source=sdl2-options.sh
source "$here/scripts/sdl2-options.sh"

command -v emcc >/dev/null || { log "emcc not found (bash scripts/install-deps.sh web)"; exit 1; }
emcc_version=$(emcc -dumpversion)
# The cache is keyed by the version, by the compiler and by how SDL2 is built
# (this script, the cache's, SDL2's options, the toolchain file and the kept
# check results),
# so that a new compiler, a new pin or another option never links a library
# built another way.
recipe=$(cat "${BASH_SOURCE[0]}" "$here/scripts/deps-cache.sh" "$here/scripts/sdl2-options.sh" \
  "$toolchain" "$checks" |
  sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vemtor/web-deps
prefix=$cache/sdl2-${sdl_version}_emcc-${emcc_version}_${recipe}

# Step 1: reuse a finished build. The prefix appears only once complete.
deps_reuse "$prefix"

# Everything below happens in a work folder of this run, removed at the end;
# the prefix is built beside it and moved into place when whole.
mkdir -p "$cache"
work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix

# Steps 2 and 3, the source and the build, into the stage.
build_stage() {
  # Step 2: the source package, verified as apt verifies it.
  log "fetching libsdl2=$sdl_version from Debian's sources"
  bash "$here/scripts/debian-source.sh" "$work/src" "libsdl2=$sdl_version" >&2
  local sdl_src
  sdl_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*')

  # Step 3: SDL2, as scripts/sdl2-options.sh configures it for the web.
  local initial_cache=()
  if [ "$emcc_version" = "$checks_emcc" ]; then
    initial_cache=(-C "$checks")
  else
    log "emcc $emcc_version, not $checks_emcc: SDL2's checks run one by one"
  fi
  log "building SDL2 (${jobs} jobs)"
  cmake "${initial_cache[@]}" -S "$sdl_src" -B "$work/build-sdl" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" "${sdl2_web_options[@]}" >&2
  cmake --build "$work/build-sdl" -j "$jobs" >&2
  cmake --install "$work/build-sdl" >&2
}

# The steps run as a process group of their own (set -m; job control is off
# again inside), and whatever ends this script, a step that fails or a signal
# to it alone (a parent's timeout, a kill by its id), ends that group and
# waits until none of it runs before the work folder goes. The shell runs its
# exit trap at once on a signal, while the step that it waited for runs on: a
# fetch or a build ended so went on writing into the work folder after it
# was removed, and the folder stayed in the cache.
steps=
# Whether a process of the steps' group still runs; a zombie writes nothing.
steps_alive() {
  local stat line state group
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    read -r state _ group _ <<<"${line##*) }"
    [ "$group" = "$steps" ] && [ "$state" != Z ] && return 0
  done
  return 1
}
# Asks the group to end, gives it ten seconds, then kills what is left.
end_steps() {
  [ -n "$steps" ] || return 0
  kill -- "-$steps" 2>/dev/null || true
  local tries=0
  while steps_alive && [ $((tries += 1)) -le 200 ]; do
    sleep 0.05
  done
  kill -KILL -- "-$steps" 2>/dev/null || true
  wait "$steps" 2>/dev/null || true
}
trap 'end_steps; rm -rf "$work"' EXIT
set -m
(
  set +m
  build_stage
) &
steps=$!
set +m
wait "$steps"

# Step 4: put the whole prefix in place, complete.
deps_publish "$stage" "$prefix"
