#pragma once
// The stdio session harness now lives with the other tests that run the binary; this
// name stays for the tests here that still include it.

#include "tests/e2e/stdio_peer.h"
