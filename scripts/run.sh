#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts Tovira.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" run
cmake --preset release -S "$here" >/dev/null
cmake --build --preset release
program="$here/build/release/tovira"
if [ ! -x "$program" ]; then
  echo "run.sh: the desktop program was not built ($program is missing)." >&2
  if grep -q '^TOVIRA_BUILD_DESKTOP:BOOL=OFF' "$here/build/release/CMakeCache.txt" 2>/dev/null; then
    echo "run.sh: the release build has TOVIRA_BUILD_DESKTOP=OFF; configure it with -DTOVIRA_BUILD_DESKTOP=ON." >&2
  fi
  echo "run.sh: tovira-cli is the headless front end for scripts and tests, not a stand-in for the window." >&2
  exit 1
fi
exec "$program" "$@"
