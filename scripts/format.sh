#!/usr/bin/env bash
# Lays out every C++ source of the tree with clang-format 14 (.clang-format at the root), or
# with --check only reports the files whose layout drifted and fails if any did.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
# Each major version of clang-format lays out some code differently: the tree is kept in
# the layout of version 14, the one scripts/setup.sh installs.
formatter=clang-format-14
version="$("$formatter" --version 2>/dev/null || true)"
if [[ ! "$version" =~ version\ 14\. ]]; then
  echo "scripts/format.sh: needs clang-format 14 as $formatter (scripts/setup.sh installs it), found: ${version:-none}" >&2
  exit 1
fi
# The sources are the ones git tracks when the tree is a checkout, else (a copy, an unpacked
# archive) every one found under the source folders, the interop client's packages left out.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  mapfile -t files < <(git ls-files -- 'proto/*.cc' 'proto/*.h' 'link/*.cc' 'link/*.h' \
    'tests/*.cc' 'tests/*.h' 'bench/*.cc' 'bench/*.h' 'fuzz/*.cc' 'fuzz/*.h')
else
  mapfile -t files < <(find proto link tests bench fuzz -path tests/interop/node_modules -prune \
    -o -type f \( -name '*.cc' -o -name '*.h' \) -print | LC_ALL=C sort)
fi
# Given no file, clang-format would read standard input and find nothing to report: a tree
# in which no source was found fails instead of passing unchecked.
if [ "${#files[@]}" -eq 0 ]; then
  echo "scripts/format.sh: found no C++ source to lay out" >&2
  exit 1
fi
if [ "${1:-}" = "--check" ]; then
  # Each drift is printed with its file and line; the status fails on any.
  "$formatter" --dry-run --Werror "${files[@]}"
  echo "${#files[@]} files laid out as .clang-format says"
else
  "$formatter" -i "${files[@]}"
fi
