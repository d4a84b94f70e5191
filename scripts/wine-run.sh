#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests need it:
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
# It is CMake's CMAKE_CROSSCOMPILING_EMULATOR for the cross-built tests, and
# the command the end-to-end tests start vemtor.exe with.
#
# - The prefix is the project's own: VEMTOR_WINEPREFIX, or build-windows/wine
#   in the clone; a WINEPREFIX of the user's is never used. It is made with
#   wineboot when missing, once, even when several runs start together.
# - Output goes to files, never to a pipe: every Wine process (wineserver and
#   the services it starts) inherits it, so a pipe would stay open until the
#   wineserver ends. A regular file as standard output or error is written
#   directly; anything else gets a file, copied to it when the run ends.
# - The exit code is the program's (-1 shows as 255).
# - Wine's own processes end with the run: parallel runs share the prefix and
#   its wineserver, each holding a shared lock while it runs, and the run that
#   ends last (it alone gets the lock exclusively) ends them with
#   `wineserver -k`. A prefix per run would cost a wineboot (about 13 s and
#   700 MB) each time.
# - Wine ends a starting program with exit code 1 and not a word when the
#   prefix's wineserver is killed under it (or its X display goes): such an
#   end says so on standard error, with who held the prefix's lock and which
#   wineservers ran on the prefix, as a program that exits 1 of itself
#   (vemtor.exe never does) would not.
set -euo pipefail
# A step that fails ends the run; it says which, since a run that ends with
# no word leaves a test nothing to show.
trap 'echo "wine-run.sh: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGUMENTS...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${VEMTOR_WINEPREFIX:-$root/build-windows/wine}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
lock=$prefix.lock

# Wine's settings: this prefix, no debug channels, and no prompts to
# download Mono or Gecko (nothing could be downloaded) nor menu entries
# written into the user's desktop.
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINESERVER WINELOADER

# Make the prefix once: the first run builds it under the exclusive lock,
# the others wait for it and find it made. Wine's processes never inherit
# the lock (9>&-): a wineserver holding it would outlive a killed run's hold.
# `wineserver -k` and `-w` do inherit it, as they start no server: a run
# killed while one of them works leaves it holding the lock to its end,
# where an orphaned -k would kill the server of the next run as it starts.
exec 9>>"$lock"
if [ ! -f "$prefix/system.reg" ]; then
  flock -x 9
  if [ ! -f "$prefix/system.reg" ]; then
    echo "Making the Wine prefix $prefix" >&2
    if ! wineboot -i </dev/null >"$prefix.boot.log" 2>&1 9>&-; then
      cat "$prefix.boot.log" >&2
      exit 1
    fi
    # wineboot returns before the registry is on disk.
    wineserver -w
  fi
  flock -u 9
fi
flock -s 9

# Standard output and error that are not regular files are kept aside
# (descriptors 3 and 4) and replaced by files while Wine runs, in a folder
# made only then and removed however the script ends but by KILL (the
# tests give it files, and so no folder).
scratch=
trap '[ -z "$scratch" ] || rm -rf "$scratch"' EXIT
if [ ! -f /dev/stdout ] || [ ! -f /dev/stderr ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
fi
if [ ! -f /dev/stdout ]; then
  exec 3>&1 1>"$scratch/stdout"
fi
if [ ! -f /dev/stderr ]; then
  exec 4>&2 2>"$scratch/stderr"
fi

# How much the run has written to its two files, to tell a run that wrote
# nothing.
written() { stat -L -c %s /dev/stdout /dev/stderr; }

# Who has the prefix's lock file open, and whether it holds a lock on it
# (/proc/locks keeps the id of the process that took a lock, often a flock
# long gone, so the open files are read instead), and the wineservers on
# the prefix, each with its command line.
commandOf() { { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null || true; }
lockHolders() {
  local fd pid
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$lock" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    if grep -q '^lock:' "/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null; then
      echo "  $pid (holds it): $(commandOf "$pid")"
    else
      echo "  $pid (open, no lock held): $(commandOf "$pid")"
    fi
  done
}
prefixWineservers() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    # Debian's is wineserver64 (or wineserver32).
    if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == wineserver* ]] &&
      grep -qzxF "WINEPREFIX=$prefix" "$environ" 2>/dev/null; then
      echo "  $pid: $(commandOf "$pid")"
    fi
  done
}
displayAnswers() {
  # xdpyinfo comes with x11-utils, which the Windows group does not bring.
  if [ -z "${DISPLAY:-}" ]; then
    echo "no DISPLAY"
  elif ! command -v xdpyinfo >/dev/null; then
    echo "DISPLAY $DISPLAY, not asked (no xdpyinfo)"
  elif xdpyinfo >/dev/null 2>&1; then
    echo "DISPLAY $DISPLAY answers"
  else
    echo "DISPLAY $DISPLAY does not answer"
  fi
}

# Run the program; a signal to this script ends it instead of leaving it,
# and so does this script's own end by SIGKILL (a test's timeout), through
# the parent-death signal. Once the program is gone, Wine's services and
# wineserver end by themselves.
before=$(written)
setpriv --pdeathsig KILL wine "$@" </dev/null 3>&- 4>&- 9>&- &
program=$!
trap 'kill -KILL "$program" 2>/dev/null || true' TERM INT HUP
# A wait that a trapped signal cut short returns early: wait again.
code=0
wait "$program" || code=$?
while kill -0 "$program" 2>/dev/null; do
  code=0
  wait "$program" || code=$?
done
trap - TERM INT HUP
if [ "$code" -eq 1 ] && [ "$(written)" = "$before" ]; then
  {
    echo "wine-run.sh: wine ended with 1 and wrote nothing, as Wine ends a program whose"
    echo "wineserver was killed (wineserver -k) or whose X display went; $(displayAnswers)."
    echo "With the prefix's lock $lock open:"
    lockHolders
    echo "The wineservers on the prefix:"
    prefixWineservers
  } >&2
fi

# The last run out ends Wine's processes of the prefix.
flock -u 9
if flock -n -x 9; then
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  flock -u 9
fi

# Hand on what was kept aside.
if [ -f "$scratch/stdout" ]; then
  exec 1>&3 3>&-
  cat "$scratch/stdout"
fi
if [ -f "$scratch/stderr" ]; then
  exec 2>&4 4>&-
  cat "$scratch/stderr" >&2
fi
exit "$code"
