#!/usr/bin/env bash
# Runs chosen CTest tests again and again on a few cores while a CPU load of
# its own keeps those same cores busy, and reports how often each test failed.
# A test that passes on an idle machine and fails on a starved one is found
# here rather than in CI.
#
# Usage: scripts/stress-tests.sh [-n RUNS] [-c CORES] [-l LOADERS] [-o LOGDIR] BUILD_DIR [CTEST_ARGS...]
#   -n RUNS     how many times the tests run (default 20)
#   -c CORES    the cores, as taskset takes them (default 0,1)
#   -l LOADERS  busy loops beside the tests on those cores (default: one a core)
#   -o LOGDIR   where the output of every failed run is kept (default: a new
#               folder under /tmp, named at the end)
#   CTEST_ARGS  which tests, as ctest takes them: -R REGEX, -L LABEL, ...
# The tests run under a private X server (xvfb-run), started on the same
# cores. Give the environment they need as usual (VEMTOR_WINEPREFIX=... for
# the Windows build's). Exits 0 when no test failed.
set -euo pipefail

runs=20
cores=0,1
loaders=
logdir=
while getopts n:c:l:o: option; do
  case $option in
    n) runs=$OPTARG ;;
    c) cores=$OPTARG ;;
    l) loaders=$OPTARG ;;
    o) logdir=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '6,12p' "$0" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
ctest_args=("$@")
if [ -z "$loaders" ]; then
  loaders=$(taskset -c "$cores" nproc)
fi
logdir=${logdir:-$(mktemp -d "${TMPDIR:-/tmp}/vemtor-stress.XXXXXX")}
mkdir -p "$logdir"

# The load and the run under way lie in process groups of their own (set -m),
# which end with this script however it ends. Its traps end them when it
# exits or is stopped with a signal, but no trap runs on KILL (from a test
# or a supervisor that ends its process group so, or the OOM killer), which
# left both running: a guard ends them then. The guard reads the groups from
# a pipe that only this script writes to ("+ GROUP SIGNAL" when one starts,
# "- GROUP" once it has ended), and the pipe closes when the script has
# gone, whichever way; the guard then sends each group still listed its
# signal. It runs in a session of its own, out of reach of a signal sent to
# the script's group, and the groups are started without the pipe's end,
# which would keep it open.
# shellcheck disable=SC2016 # a script of its own, expanded by the bash that runs it
guard_script='declare -A live=()
while read -r change group signal; do
  if [ "$change" = + ]; then live[$group]=$signal; else unset "live[$group]"; fi
done
for group in "${!live[@]}"; do kill -s "${live[$group]}" -- "-$group"; done'
exec {guard}> >(exec setsid bash -c "$guard_script" guard >/dev/null 2>&1)
started() { echo "+ $1 $2" >&"$guard"; }
# Sends the group its signal, waits for its leader and tells the guard.
end_group() {
  kill -s "$2" -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  echo "- $1" >&"$guard"
}

# The load: busy loops, which have nothing to tidy and end at once with KILL.
set -m
# shellcheck disable=SC2016 # a script of its own, expanded by the bash that runs it
taskset -c "$cores" bash -c 'for ((i = 0; i < $1; ++i)); do (while :; do :; done) & done; wait' \
  load "$loaders" {guard}>&- &
load=$!
set +m
started "$load" KILL
# The run: TERM, so that xvfb-run's X server removes its lock as it goes.
run_group=
trap 'end_group "$load" KILL; [ -z "$run_group" ] || end_group "$run_group" TERM' EXIT
trap 'exit 130' INT TERM HUP

declare -A failures=()
failed_runs=0
for ((run = 1; run <= runs; ++run)); do
  out=$logdir/run-$run.log
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  # -noreset: see the Makefile; the same server the suite gets.
  set -m
  (cd "$build" && exec taskset -c "$cores" xvfb-run -a \
    -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
    ctest --output-on-failure "${ctest_args[@]}") >"$out" 2>&1 {guard}>&- &
  run_group=$!
  set +m
  started "$run_group" TERM
  if wait "$run_group"; then
    rm -f "$out"
  else
    failed_runs=$((failed_runs + 1))
  fi
  echo "- $run_group" >&"$guard"
  run_group=
  # The tests that failed, as ctest lists them ("NUMBER:NAME").
  if [ -f "$build/Testing/Temporary/LastTestsFailed.log" ] && [ -f "$out" ]; then
    while IFS=: read -r _ name; do
      failures[$name]=$((${failures[$name]:-0} + 1))
    done <"$build/Testing/Temporary/LastTestsFailed.log"
  fi
  echo "run $run of $runs: $([ -f "$out" ] && echo "failed, $out" || echo passed)" >&2
done

echo "$runs runs on cores $cores beside $loaders busy loops; runs with a failure: $failed_runs"
for name in "${!failures[@]}"; do
  echo "  ${failures[$name]} failures: $name"
done
[ "$failed_runs" -eq 0 ] || echo "the failed runs' output: $logdir"
[ "$failed_runs" -eq 0 ]
