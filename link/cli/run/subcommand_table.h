#pragma once
// The seventeen CLI subcommands: for each, the request built from its command value, how
// it is sent, and the reply it expects.

#include <optional>
#include <string>

#include "link/cli/commands.h"
#include "link/cli/run/cli_frame.h"

namespace zorl::cli {

// The subcommand that `command` names, its request carrying `request_id`. Nullopt for
// Serve, which start-up runs itself.
std::optional<Subcommand> subcommand_for(const Commands& command, const std::string& request_id);

}  // namespace zorl::cli
