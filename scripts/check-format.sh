#!/usr/bin/env bash
# Checks that every C and C++ file of src/, tests/, bench/ and fuzz/ is as
# clang-format (with the repository's .clang-format) writes it; names each
# file that is not and fails. Run by ctest as "format".
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files in place
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/setup.sh test installs it)" >&2
  exit 1
fi
mapfile -d '' files < <(find src tests bench fuzz -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "check-format: the files above differ from clang-format's output; scripts/check-format.sh --fix rewrites them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as clang-format writes them"
