#!/usr/bin/env bash
# Configures and builds one build tree (a preset of CMakePresets.json), all of it or the
# targets named. Usage: scripts/build.sh [release|sanitize|fuzz] [TARGET...]
# ZORL_WERROR=ON turns warnings into errors, as CI builds do.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"
shift || true
case "$kind" in
  release|sanitize|fuzz) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
configure=(--preset "$kind")
if [ -n "${ZORL_WERROR:-}" ]; then configure+=("-DZORL_WERROR=$ZORL_WERROR"); fi
cmake "${configure[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build --preset "$kind" -j "${JOBS:-$(nproc)}" "${targets[@]}"
