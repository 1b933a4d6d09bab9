#pragma once
// The command line as the rest of the program sees it: the top-level options and the one
// chosen subcommand, as plain data that owns its texts. Made once at start-up, only read
// afterwards.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "link/cli/run/cli_frame.h"

namespace zorl::cli {

// How the MCP server talks to its peer.
enum class TransportMode { Stdio, Http };

// The command-line word of a transport mode: "stdio" or "http".
std::string_view transport_mode_word(TransportMode mode);

// `serve`: the MCP server in the chosen mode.
struct Serve {
  TransportMode mode = TransportMode::Stdio;
  std::string bind{};
};

// The chosen subcommand: serving, or one exchange with the TUI, whose request still
// waits for its id.
using Command = std::variant<Serve, Subcommand>;

// The whole parsed command line.
struct Cli {
  std::optional<TransportMode> mode{};  // absent when --mode is not given
  std::optional<std::string> bind{};    // absent when --bind is not given
  std::string socket_path{};            // option, else ZORL_SOCKET_PATH, else the default
  bool json = false;
  std::optional<Command> command{};  // absent when no subcommand is named

  // Parses the process's own command line (argv[0] names the program in usage lines).
  // Help, the version and usage errors are printed here and end the process (status 0
  // for help and version, 2 otherwise); it returns only with a command line that parsed.
  static Cli parse(int argc, char* argv[]);
};

}  // namespace zorl::cli
