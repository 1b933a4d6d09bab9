#!/usr/bin/env bash
# Installs what is missing, builds, and runs zorl-link with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
scripts/build.sh release zorl-link >&2
exec build/link/zorl-link "$@"
