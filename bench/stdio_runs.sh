# What bench/stdio_callgrind.sh and bench/stdio_syscalls.sh share, sourced by both from
# the root of the tree: stdio_bench runs part 1 only, twice, with a small and a large
# number of calls, both servers started under the script's tool. The difference of the
# two runs' totals divided by the difference of the calls leaves out start-up, handshake
# and exit, which both runs share.
# Expects `tool`: the command line a server runs under, which names its output file
# "$out" (single-quoted, so that each run expands it), and `large_default`. Takes the
# script's arguments: [build dir, default build] [zorl-link binary to measure, default the
# one in the build dir] [small calls, default 200] [large calls, default large_default].
# Leaves the output files in $work, named <calls>-link.out and <calls>-floor.out, and the
# difference of the calls in $extra.
build="${1:-build}"
link="$(realpath -e "${2:-$build/link/zorl-link}")"
small="${3:-200}"
large="${4:-$large_default}"
floor="$(realpath -e "$build/bench/stdio_floor")"
bench="$build/bench/stdio_bench"
work="$(mktemp -d "${TMPDIR:-/tmp}/$(basename "$0" .sh).XXXXXX")"

# A program run under the tool, its output file named after the run.
wrap() {  # name program
  cat >"$work/$1" <<EOF2
#!/bin/sh
out="$work/\$ZORL_STDIO_RUN-$1.out"
exec $tool "$2" "\$@"
EOF2
  chmod +x "$work/$1"
}
wrap link "$link"
wrap floor "$floor"

for calls in "$small" "$large"; do
  ZORL_STDIO_RUN="$calls" ZORL_BENCH_LINK="$work/link" ZORL_BENCH_FLOOR="$work/floor" \
    "$bench" "$calls" 1 0 >/dev/null 2>"$work/$calls-bench.err" ||
    { echo "stdio_bench failed: $work/$calls-bench.err" >&2; exit 1; }
done
# stdio_bench makes calls/4 + 1 warm-up calls, then one round of `calls`.
made() { echo $(($1 / 4 + 1 + $1)); }
extra=$(($(made "$large") - $(made "$small")))
