#!/usr/bin/env bash
# Builds SDL2 and GLEW for 64-bit Windows with the mingw-w64 cross compiler,
# from Debian's own source packages of the versions the Linux build links, into
# a cache outside the clone. A second run finds the cache and builds nothing.
#
# Prints the prefix (include/, lib/, lib/cmake/) as its only line on standard
# output; everything else goes to standard error. Give that prefix to CMake as
# -DVEMTOR_WINDOWS_DEPS=... beside cmake/toolchain-mingw64.cmake.
#
# Usage: scripts/windows-deps.sh   (JOBS=n to choose the parallel jobs)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../versions.env
source "$here/versions.env"
sdl_version=$SDL2_DEBIAN_VERSION
glew_version=$GLEW_DEBIAN_VERSION
triplet=x86_64-w64-mingw32
cxx=${triplet}-g++-posix
jobs=${JOBS:-$(nproc)}
toolchain=$here/cmake/toolchain-mingw64.cmake

log() { echo "windows-deps: $*" >&2; }
# shellcheck source=deps-cache.sh
source "$here/scripts/deps-cache.sh"
# shellcheck source=sdl2-options.sh
source "$here/scripts/sdl2-options.sh"

# The cache is keyed by both versions, by the compiler and by how they are
# built (this script, the cache's, SDL2's options and the toolchain file), so
# that a new compiler, a new pin or another option never links libraries
# built another way.
command -v "$cxx" >/dev/null || { log "$cxx not found (bash scripts/install-deps.sh windows)"; exit 1; }
compiler="$triplet-gcc-$("$cxx" -dumpfullversion)"
recipe=$(cat "${BASH_SOURCE[0]}" "$here/scripts/deps-cache.sh" "$here/scripts/sdl2-options.sh" "$toolchain" |
  sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vemtor/windows-deps
prefix=$cache/sdl2-${sdl_version}_glew-${glew_version}_${compiler}_${recipe}

# Step 1: reuse a finished build. The prefix appears only once complete.
deps_reuse "$prefix"

# Everything below happens in a work folder of this run, removed at the end;
# the prefix is built beside it and moved into place when whole.
mkdir -p "$cache"
work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix

# Step 2: Debian's source packages of both, verified against Debian's archive
# keyring and the hashes it signs (scripts/debian-source.sh, which stops on
# any failure of trust and leaves nothing behind).
src=$work/src
bash "$here/scripts/debian-source.sh" "$src" "libsdl2=$sdl_version" "glew=$glew_version"
sdl_src=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*')
glew_src=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'glew-*')

# Step 3: GLEW from its own CMake build (build/cmake), without its two tools,
# in the background: SDL2's configure below runs its checks one at a time
# and leaves the other core idle for a good half minute. GLEW always builds
# the DLL beside the static library; only the static one is linked. Ninja
# runs both builds (and SDL2's checks) faster than make does.
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage")
log "building GLEW (${jobs} jobs) beside SDL2"
# A process group of its own (set -m), so that an early end of this script
# ends the whole build, compilers and all; inside it, job control is off
# again, or each command would get a group of its own.
set -m
(
  set +m
  cmake -S "$glew_src/build/cmake" -B "$work/build-glew" "${cross[@]}" -DBUILD_UTILS=OFF
  cmake --build "$work/build-glew" -j "$jobs"
) >"$work/glew.log" 2>&1 &
glew=$!
set +m
trap 'kill -- "-$glew" 2>/dev/null || true; wait "$glew" 2>/dev/null || true; rm -rf "$work"' EXIT

# Step 4: SDL2, as scripts/sdl2-options.sh configures it for Windows.
log "building SDL2 (${jobs} jobs)"
cmake -S "$sdl_src" -B "$work/build-sdl" "${cross[@]}" "${sdl2_windows_options[@]}" >&2
cmake --build "$work/build-sdl" -j "$jobs" >&2
cmake --install "$work/build-sdl" >&2

# GLEW's build has finished by now; its log tells why when it failed.
if ! wait "$glew"; then
  cat "$work/glew.log" >&2
  log "building GLEW failed"
  exit 1
fi
cat "$work/glew.log" >&2
cmake --install "$work/build-glew" >&2

# Step 5: put the whole prefix in place, complete.
deps_publish "$stage" "$prefix"
