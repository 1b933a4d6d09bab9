#!/bin/sh
# Fails when the given test program lists a parameterised case whose parameter type has no
# printer: the listing, the CTest name and a failure would then show it only as
# "N-byte object <hex bytes>".
set -eu
listing=$("$1" --gtest_list_tests)
if printf '%s\n' "$listing" | grep -- '-byte object'; then
  echo "these parameters print as bytes: give their type a PrintTo that names the case" >&2
  exit 1
fi
