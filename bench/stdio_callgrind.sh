#!/usr/bin/env bash
# Instructions per sequential tools/call over standard streams, zorl-link beside the floor
# program, counted by callgrind (user-space instructions, both servers' whole runs), from
# two runs of stdio_bench as bench/stdio_runs.sh tells.
# Usage: bench/stdio_callgrind.sh [build dir, default build] [zorl-link binary to measure,
#        default the one in the build dir] [small calls, default 200] [large, default 1000]
# Keeps the callgrind files in $TMPDIR for callgrind_annotate.
set -euo pipefail
cd "$(dirname "$0")/.."
tool='valgrind --tool=callgrind --callgrind-out-file="$out"'
large_default=1000
source bench/stdio_runs.sh

# The instructions of a whole run, from the totals line callgrind writes last.
instructions() { sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$1"; }

for program in link floor; do
  a=$(instructions "$work/$small-$program.out")
  b=$(instructions "$work/$large-$program.out")
  echo "$program: $(((b - a) / extra)) instructions per call"
done
echo "callgrind files: $work"
