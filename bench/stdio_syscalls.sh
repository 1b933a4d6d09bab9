#!/usr/bin/env bash
# System calls per sequential tools/call over standard streams, zorl-link beside the floor
# program, counted by strace (every thread of both servers' whole runs) and told by kind,
# from two runs of stdio_bench as bench/stdio_runs.sh tells.
# Usage: bench/stdio_syscalls.sh [build dir, default build] [zorl-link binary to measure,
#        default the one in the build dir] [small calls, default 200] [large, default 2000]
# Keeps the strace summaries in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
tool='strace -f -qq -c -o "$out"'
large_default=2000
source bench/stdio_runs.sh

# "name count" for each kind of call in a summary (its rows: % time, seconds,
# usecs/call, calls, [errors,] name).
counts() { awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $NF, $4 }' "$1" | sort; }

for program in link floor; do
  join -a1 -a2 -e0 -o0,1.2,2.2 <(counts "$work/$small-$program.out") \
    <(counts "$work/$large-$program.out") |
    awk -v extra="$extra" -v program="$program" '
      { per = ($3 - $2) / extra; if (per >= 0.005) { kinds[$1] = per; total += per } }
      END {
        printf "%s: %.2f system calls per call\n", program, total
        for (k in kinds) printf "  %6.2f %s\n", kinds[k], k | "sort -rn"
      }'
done
echo "strace summaries: $work"
