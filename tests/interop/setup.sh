#!/usr/bin/env bash
# Installs the pinned reference MCP client for the interoperability tests.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/@modelcontextprotocol/sdk ]; then
  npm ci --no-audit --no-fund
fi
