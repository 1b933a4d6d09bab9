#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a while from its committed seeds.
# Usage: scripts/fuzz.sh [seconds per target, default 300] [target...]
# Inputs found along the way go to build-fuzz/corpus/<target>, never to the committed
# seeds; an input that fails is kept as build-fuzz/crashes/<target>-crash-<hash>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
shift || true

# Longest input per target. The JSON targets get 1 MiB, the HTTP body limit: enough to
# reach deep nesting and long texts.
declare -A max_len=(
  [json_reader]=1048576 [reply_decoding]=1048576 [tool_arguments]=1048576 [session]=1048576
  [date_time]=256 [command_line]=4096 [log_filter]=4096 [http_helpers]=4096
)
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(json_reader reply_decoding date_time tool_arguments session command_line log_filter
           http_helpers)
fi

scripts/build.sh fuzz "${targets[@]/#/fuzz_}" >&2
mkdir -p build-fuzz/crashes
status=0
for target in "${targets[@]}"; do
  if [ -z "${max_len[$target]:-}" ]; then
    echo "unknown fuzz target: $target" >&2
    exit 2
  fi
  mkdir -p "build-fuzz/corpus/$target"
  log="build-fuzz/fuzz-$target.log"
  if build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$target-" \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz $target: clean, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
      grep -o '[0-9]*$') runs in ${seconds}s"
  else
    echo "fuzz $target: FAILED (log: $log)"
    tail -n 40 "$log"
    status=1
  fi
done
exit "$status"
