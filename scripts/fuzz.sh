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
# Every target fuzz/CMakeLists.txt declares, in its order.
mapfile -t known < <(sed -n 's/^zorl_fuzz_target(\([A-Za-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
if [ "${#known[@]}" -eq 0 ]; then
  echo "no fuzz targets found in fuzz/CMakeLists.txt" >&2
  exit 2
fi
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then targets=("${known[@]}"); fi
# Checked before the build, which would otherwise fail first on a name it does not know.
for target in "${targets[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$target"; then
    echo "unknown fuzz target: $target (known: ${known[*]})" >&2
    exit 2
  fi
  if [ -z "${max_len[$target]:-}" ]; then
    echo "fuzz target $target has no longest input set in $0" >&2
    exit 2
  fi
done

scripts/build.sh fuzz "${targets[@]/#/fuzz_}" >&2
mkdir -p build-fuzz/crashes
status=0
for target in "${targets[@]}"; do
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
