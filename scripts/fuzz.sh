#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, clang-19 with libFuzzer) and runs
# each for a given time, several at once.
#   scripts/fuzz.sh [-j N] SECONDS [TARGET...]    default: every target, -j 1
# Seeds are read from fuzz/corpus/<target>/ and never written; what a run
# finds is kept in build/fuzz/corpus/<target>/ for the next run. A failing
# input is saved in build/fuzz/findings/<target>/: once the fault is fixed,
# copy it into fuzz/corpus/<target>/, where every build's fuzz.<target> test
# replays it. Exits non-zero when any target finds something.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
parallel=1
if [ "${1:-}" = "-j" ]; then
  parallel=$2
  shift 2
fi
seconds=${1:?usage: scripts/fuzz.sh [-j N] SECONDS [TARGET...]}
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

cmake --preset fuzz -S "$here" >/dev/null
cmake --build --preset fuzz

build="$here/build/fuzz"
mkdir -p "$build/logs"

# Inputs longer than one read of the child's output (8 KiB) cross a read
# boundary, where a line is put together from two reads.
extra_options() {
  case $1 in
    ytdlp_output) echo "-max_len=24576" ;;
  esac
}

run_one() {
  local target=$1
  local work="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  # shellcheck disable=SC2046
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" $(extra_options "$target") "$work" "$here/fuzz/corpus/$target" \
    >"$build/logs/$target.log" 2>&1
}

declare -A status
running=0
for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] || { echo "no fuzz target $target" >&2; exit 2; }
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzzing $target for ${seconds}s"
  rm -f "$build/logs/$target.ok"
  (run_one "$target" && touch "$build/logs/$target.ok") &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-16s %14s  %s\n' target executions result
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ -f "$build/logs/$target.ok" ]; then
    result=ok
  else
    failed=1
    result="FOUND: $(ls -t "$build/findings/$target" 2>/dev/null | head -1) (log: $log)"
  fi
  printf '%-16s %14s  %s\n' "$target" "${runs:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    [ -f "$build/logs/$target.ok" ] || { echo "---- $target"; tail -60 "$build/logs/$target.log"; }
  done
  exit 1
fi
