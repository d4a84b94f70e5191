# shellcheck shell=bash
# Sourced by windows-deps.sh, web-deps.sh and lighthouse-deps.sh: the cache
# of dependency prefixes outside the clone, where a prefix appears only once
# complete. Each caller defines log() and names its prefix (keyed by what it
# builds and how) before it calls these.

# Prints the prefix and ends the script when a finished build is there.
# One run at a time builds a prefix: a run that starts while another builds
# it (CI builds the dependencies beside its first steps, then the Windows and
# web builds ask for them) waits for that one and takes its prefix. The lock
# is the script's until it ends, with the builds it starts, which end with it.
deps_reuse() {
  local prefix=$1
  # The lock is on the cache's folder, which leaves no file of its own.
  mkdir -p "$(dirname "$prefix")"
  exec 8<"$(dirname "$prefix")"
  flock 8
  if [ -f "$prefix/.complete" ]; then
    log "reusing $prefix"
    echo "$prefix"
    exit 0
  fi
}

# Puts the staged prefix in place, whole, and prints it. The CMake packages
# find their files relative to themselves; pkg-config's files and
# sdl2-config name the work folder, which is gone then, so they go. GLM is
# headers only and the same for every platform: Debian's (libglm-dev) serve,
# through a link, so that the prefix's include/ holds glm/ without the
# host's other headers.
deps_publish() {
  local stage=$1 prefix=$2
  rm -rf "$stage/lib/pkgconfig" "$stage/bin/sdl2-config"
  ln -s /usr/include/glm "$stage/include/glm"
  deps_place "$stage" "$prefix"
}

# Moves a finished work folder into place as the prefix, marked complete,
# and prints the prefix. A run that went on beside this one may have put its
# prefix there first: the move onto a folder that exists fails, and that one
# serves.
deps_place() {
  local work=$1 prefix=$2
  touch "$work/.complete"
  if mv -T "$work" "$prefix" 2>/dev/null; then
    log "made $prefix"
  elif [ -f "$prefix/.complete" ]; then
    log "another run made $prefix first; using that"
  else
    log "cannot put $work in place as $prefix"
    exit 1
  fi
  echo "$prefix"
}
