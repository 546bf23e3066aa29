#!/usr/bin/env bash
# Checks that every C and C++ source of the project follows .clang-format; with --fix, formats them.
# The generated loader images (target/*_data.cpp) are left as their generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v -E '^target/[a-z_]+_data\.cpp$')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run -Werror "${files[@]}"
  echo "check-format: ${#files[@]} files follow .clang-format"
fi
