#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts Tovira.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" run
cmake --preset release -S "$here" >/dev/null
cmake --build --preset release
if [ -x "$here/build/release/tovira" ]; then
  exec "$here/build/release/tovira" "$@"
fi
exec "$here/build/release/tovira-cli" "$@"
