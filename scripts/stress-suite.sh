#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) six times on a machine
# that is not at its best, to show that the suite holds there (not part of
# CI; it takes hours):
#   three runs with the machine loaded to twice its cores (stress-ng);
#   three runs pinned to two cores (taskset -c 0,1).
# Prints each run's result and its steps' times, then all of them together.
#   scripts/stress-suite.sh [RUNS]   RUNS of each kind (default 3)
#   TOVIRA_TEST_STEPS=...            passed on to scripts/test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
logs="$here/build/stress-suite"
mkdir -p "$logs"

need() {
  command -v "$1" >/dev/null && return
  echo "Installing $2"
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$2"
}
need stress-ng stress-ng
need taskset util-linux

# The test command's setup once, so that no run pays for it.
"$here/scripts/setup.sh" test || exit 1

summary=()
# $1: the run's name; the rest: what runs the test command.
run() {
  local name=$1 log="$logs/$1.log" start=$SECONDS status
  shift
  echo "==== $name: $*"
  "$@" "$here/scripts/test.sh" >"$log" 2>&1
  status=$?
  local result=passed
  [ $status -ne 0 ] && result="FAILED ($(grep -m1 '^FAILED:' "$log" || echo "exit $status"))"
  local steps
  steps=$(grep -E '^==== [a-z]+: [0-9]+ s$' "$log" | sed 's/^==== //' | paste -sd ' ' | sed 's/ s /s, /g')
  local line="$name: $result in $(( SECONDS - start )) s [$steps] (log: $log)"
  echo "$line"
  grep -A11 '^Slowest tests (debug)' "$log" || true
  summary+=("$line")
}

cores=$(nproc)
for i in $(seq "$runs"); do
  stress-ng --cpu $(( 2 * cores )) --timeout 0 --quiet &
  load=$!
  run "loaded-$i" env
  kill "$load" 2>/dev/null
  wait "$load" 2>/dev/null
done
for i in $(seq "$runs"); do
  run "two-cores-$i" taskset -c 0,1
done

echo
echo "==== Stress suite: $runs loaded to $(( 2 * cores )) CPU hogs on $cores cores, $runs pinned to two cores"
printf '%s\n' "${summary[@]}"
! printf '%s\n' "${summary[@]}" | grep -q FAILED
