#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (under Xvfb when
# there is no display), in four steps:
#   debug  the debug build's whole suite;
#   asan   the native suites (unit, tovira-cli, desktop, fuzz seeds) under
#          AddressSanitizer and UndefinedBehaviorSanitizer;
#   tsan   the unit and tovira-cli suites under ThreadSanitizer;
#   fuzz   every fuzz target for 30 seconds.
# Every step runs; the script fails when any of them does. A sanitizer
# report from any process (also one whose exit nobody checks) fails its step.
# Each step prints its time, and each ctest step its ten slowest tests.
#   scripts/test.sh [ctest arguments]   the arguments go to the debug step
#   TOVIRA_TEST_STEPS="debug tsan"      runs only the steps named
#   TOVIRA_FUZZ_JOBS=3                  fuzz targets at once (default: one
#                                       per processor, at most 8)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" test
cd "$here"
steps=${TOVIRA_TEST_STEPS:-debug asan tsan fuzz}
jobs=$(( $(nproc) > 1 ? $(nproc) : 2 ))
xvfb=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb=(xvfb-run -a -s "-screen 0 1600x1200x24")
fi

# ctest with its output kept, then the slowest tests of the run. $1: the
# preset; the rest: ctest's arguments.
timed_ctest() {
  local preset=$1 log status=0
  shift
  log=$(mktemp)
  "${xvfb[@]}" ctest --preset "$preset" --output-on-failure -j "$jobs" --timeout 600 "$@" | tee "$log" || status=1
  echo "Slowest tests ($preset):"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [ .*]*[A-Za-z*]+.* ([0-9.]+) sec$/\2 \1/p' "$log" |
    sort -rn | head -10 | awk '{ printf "  %8.1f s  %s\n", $1, $2 }'
  rm -f "$log"
  return $status
}

step_debug() {
  cmake --preset debug -S "$here" >/dev/null && cmake --build --preset debug &&
    timed_ctest debug "$@"
}

# $1: preset, $2: the test labels it runs.
sanitized() {
  local reports="$here/build/$1/sanitizer-reports" status=0
  cmake --preset "$1" -S "$here" >/dev/null && cmake --build --preset "$1" || return 1
  rm -rf "$reports" && mkdir -p "$reports"
  timed_ctest "$1" -L "$2" || status=1
  if [ -n "$(ls -A "$reports")" ]; then
    echo "Sanitizer reports ($1):"
    for report in "$reports"/*; do echo "---- $report"; cat "$report"; done
    status=1
  fi
  return $status
}

step_asan() { sanitized asan '^(unit|cli|download|studio|fetch|faults|desktop|fuzz)$'; }
step_tsan() { sanitized tsan '^(unit|cli|download|studio|fetch|faults)$'; }
step_fuzz() { scripts/fuzz.sh -j "${TOVIRA_FUZZ_JOBS:-$(( jobs > 8 ? 8 : jobs ))}" 30; }

failed=()
for step in $steps; do
  echo "==== $step"
  start=$SECONDS
  if [ "$step" = debug ]; then
    step_debug "$@" || failed+=("$step")
  else
    "step_$step" || failed+=("$step")
  fi
  echo "==== $step: $(( SECONDS - start )) s"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All steps passed: $steps"
