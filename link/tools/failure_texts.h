#pragma once
// The openings of the texts that tell a failed exchange with the TUI, and the text of a
// call that never reached it. The MCP tools and the command line word these failures
// alike.

#include <string_view>

namespace zorl::tools {

// Begins every failure text, and the text of a WalletConnect operation the TUI did not do.
inline constexpr std::string_view kErrorPrefix = "ERROR: ";
inline constexpr std::string_view kUnreachablePrefix = "ERROR: Could not reach ZORL TUI: ";
inline constexpr std::string_view kSlkErrorPrefix = "SLK ERROR: ";
inline constexpr std::string_view kUnexpectedResponse = "ERROR: Unexpected response type";
// A call that ends before its request is made: the random source, which has no fallback,
// gave no bytes for its id. Over MCP the call's error message; on the command line it
// follows kErrorPrefix.
inline constexpr std::string_view kNoRequestId =
    "Could not make a request id: the system's random source failed";

}  // namespace zorl::tools
