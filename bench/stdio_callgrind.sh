#!/usr/bin/env bash
# Instructions per sequential tools/call over standard streams, zorl-link beside the floor
# program, counted by callgrind (user-space instructions, both servers' whole runs).
# stdio_bench runs part 1 only, twice, with a small and a large number of calls; the
# difference of the totals divided by the difference of the calls leaves out start-up,
# handshake and exit, which both runs share.
# Usage: bench/stdio_callgrind.sh [build dir, default build] [zorl-link binary to measure,
#        default the one in the build dir] [small calls, default 200] [large, default 1000]
# Keeps the callgrind files in $TMPDIR for callgrind_annotate.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
link="$(realpath -e "${2:-$build/link/zorl-link}")"
small="${3:-200}"
large="${4:-1000}"
floor="$(realpath -e "$build/bench/stdio_floor")"
bench="$build/bench/stdio_bench"
work="$(mktemp -d "${TMPDIR:-/tmp}/stdio-callgrind.XXXXXX")"

# A program run under callgrind, its output file named after the run.
wrap() {  # name program
  cat >"$work/$1" <<EOF
#!/bin/sh
exec valgrind --tool=callgrind --callgrind-out-file="$work/\$ZORL_CALLGRIND_RUN-$1.out" "$2" "\$@"
EOF
  chmod +x "$work/$1"
}
wrap link "$link"
wrap floor "$floor"

# The instructions of a whole run, from the totals line callgrind writes last.
instructions() { sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$1"; }

for calls in "$small" "$large"; do
  ZORL_CALLGRIND_RUN="$calls" ZORL_BENCH_LINK="$work/link" ZORL_BENCH_FLOOR="$work/floor" \
    "$bench" "$calls" 1 0 >/dev/null 2>"$work/$calls-bench.err" ||
    { echo "stdio_bench failed: $work/$calls-bench.err" >&2; exit 1; }
done
# stdio_bench makes calls/4 + 1 warm-up calls, then one round of `calls`.
made() { echo $(($1 / 4 + 1 + $1)); }
extra=$(($(made "$large") - $(made "$small")))
for program in link floor; do
  a=$(instructions "$work/$small-$program.out")
  b=$(instructions "$work/$large-$program.out")
  echo "$program: $(((b - a) / extra)) instructions per call"
done
echo "callgrind files: $work"
