#pragma once
// The openings of the texts that tell a failed exchange with the TUI. The MCP tools and
// the command line word these failures alike.

#include <string_view>

namespace zorl::tools {

// Begins every failure text, and the text of a WalletConnect operation the TUI did not do.
inline constexpr std::string_view kErrorPrefix = "ERROR: ";
inline constexpr std::string_view kUnreachablePrefix = "ERROR: Could not reach ZORL TUI: ";
inline constexpr std::string_view kSlkErrorPrefix = "SLK ERROR: ";
inline constexpr std::string_view kUnexpectedResponse = "ERROR: Unexpected response type";

}  // namespace zorl::tools
