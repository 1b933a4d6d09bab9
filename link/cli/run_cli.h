#pragma once
// Runs one CLI subcommand (anything but serve) against the TUI and reports it: results on
// standard output, failures on standard error, or with `json` the whole reply as pretty
// JSON on standard output. Returns the process's exit status.

#include <string>

#include "link/cli/commands.h"
#include "link/cli/run/output_sink.h"

namespace zorl::cli {

// Status for a command value that never should have come here (serve): a broken
// invariant, reported on standard error.
inline constexpr int kInternalErrorStatus = 101;

// Writes to file descriptors 1 and 2. Returns 0 or 1 (kInternalErrorStatus for serve).
int run_cli(const Command& command, const std::string& socket_path, bool json);

// The same, writing through `sink`.
int run_cli(const Command& command, const std::string& socket_path, bool json, OutputSink& sink);

}  // namespace zorl::cli
