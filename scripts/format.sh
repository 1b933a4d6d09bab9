#!/usr/bin/env bash
# Lays out every C++ source of the tree with clang-format (.clang-format at the root), or
# with --check only reports the files whose layout drifted and fails if any did.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'proto/*.cc' 'proto/*.h' 'link/*.cc' 'link/*.h' \
  'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'bench/*.h' 'fuzz/*.cc' 'fuzz/*.h')
if [ "${1:-}" = "--check" ]; then
  # Each drift is printed with its file and line; the status fails on any.
  clang-format --dry-run --Werror "${files[@]}"
  echo "${#files[@]} files laid out as .clang-format says"
else
  clang-format -i "${files[@]}"
fi
