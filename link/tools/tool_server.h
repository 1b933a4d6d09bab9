#pragma once
// The MCP server instance: its router of tools, the server information, and the
// operations the MCP dispatch calls for "tools/list" and "tools/call".

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "link/client/call_context.h"
#include "link/wire/wire_types.h"

namespace zorl::tools {

class ToolServer {
 public:
  ToolServer();
  ~ToolServer();

  // The result of "initialize" (server information, capabilities, instructions) with
  // the protocol version "2025-03-26"; the dispatch lowers the version when it must.
  wire::AnswerJson get_info() const;

  // The result of "tools/list": every tool with name, description and input schema,
  // sorted by name.
  wire::AnswerJson list_tools() const;

  // Runs "tools/call". `arguments` is empty when the request had no "arguments" member,
  // else it holds a JSON object (the dispatch refuses other values before this). `task_requested`
  // tells whether the call asked for task-based execution; `context` goes with it to its
  // exchange with the TUI. Never throws; failures of the exchange with the TUI are texts
  // inside a successful result.
  boost::asio::awaitable<wire::CallOutcome> call_tool(std::string name,
                                                      std::optional<nlohmann::json> arguments,
                                                      bool task_requested,
                                                      client::CallContext context = {}) const;

 private:
  struct Router;
  std::unique_ptr<Router> router_;
};

// Makes the server instance of one MCP session.
std::shared_ptr<ToolServer> server_factory();

}  // namespace zorl::tools
