#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (under Xvfb when
# there is no display).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" test
cmake --preset debug -S "$here" >/dev/null
cmake --build --preset debug
jobs=$(( $(nproc) > 1 ? $(nproc) : 2 ))
run=(ctest --preset debug --output-on-failure -j "$jobs" --timeout 600)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}")
fi
cd "$here"
"${run[@]}" "$@"
