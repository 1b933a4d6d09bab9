#pragma once
// Where the MCP tools find the TUI's socket.

#include <string>

namespace zorl::proto {

// ZORL_SOCKET_PATH as it is (even empty), else ZORL_SOCKET_DIR + "/link.sock", else
// XDG_RUNTIME_DIR + "/zorl/link.sock", else "/tmp/zorl/link.sock". The environment is
// read anew on every call; a value that is not valid UTF-8 counts as unset.
std::string resolve_socket_path();

}  // namespace zorl::proto
