#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the normal build
# (each library one unity batch) and in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (compiled file by file); then runs every fuzz target briefly.
# A source whose layout drifted from .clang-format fails the run too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -x tests/interop/setup.sh ]; then tests/interop/setup.sh; fi

status=0
echo "== layout =="
scripts/format.sh --check || status=1
for kind in release sanitize; do
  ZORL_WERROR=ON scripts/build.sh "$kind"
  echo "== tests ($kind build) =="
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset "$kind" -j "${JOBS:-$(nproc)}" || status=1
done
echo "== fuzz targets, a few seconds each from their seeds =="
scripts/fuzz.sh "${FUZZ_SECONDS:-5}" || status=1
exit "$status"
