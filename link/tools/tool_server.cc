/*
 * Keeps a table of tool routes indexed by name and answers the server's tool requests from it. The
 * constructor fills the table once from tool_routes(). list_tools reads the table in name order,
 * and call_tool looks up a name and passes the arguments and call context to the matching route's
 * invoke. Task-based calls are refused before any route runs.
 */
#include "link/tools/tool_server.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "link/log/log.h"
#include "link/tools/server_info.h"
#include "link/tools/tool_catalog.h"

namespace zorl::tools {

struct ToolServer::Router {
  std::unordered_map<std::string_view, Route> routes;
};

ToolServer::ToolServer() : router_(std::make_unique<Router>()) {
  // insert_or_assign means a later route with a name already seen replaces the earlier one, so
  // each name maps to exactly one route.
  for (const Route& r : tool_routes()) router_->routes.insert_or_assign(r.name, r);
}

ToolServer::~ToolServer() = default;

wire::AnswerJson ToolServer::get_info() const { return server_info(); }

wire::AnswerJson ToolServer::list_tools() const {
  std::vector<const Route*> sorted;
  for (const auto& [name, r] : router_->routes) sorted.push_back(&r);
  // An unordered_map has no fixed iteration order, so sorting by name here is what makes the
  // listing come out the same on every call.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Route* a, const Route* b) { return a->name < b->name; });
  wire::AnswerJson tools = wire::AnswerJson::array();
  for (const Route* r : sorted) {
    // The schema's own members stay in byte order: they are copied in that order.
    tools.push_back({{"name", r->name},
                     {"description", r->description},
                     {"inputSchema", wire::AnswerJson(*r->input_schema)}});
  }
  return wire::AnswerJson{{"tools", std::move(tools)}};
}

boost::asio::awaitable<wire::CallOutcome> ToolServer::call_tool(
    std::string name, std::optional<nlohmann::json> arguments, bool task_requested,
    client::CallContext context) const {
  const auto found = router_->routes.find(name);
  const bool known = found != router_->routes.end();
  // A task request never reaches a route. For a known tool it is refused as invalid params, and
  // for an unknown name it is logged and refused as an internal error, ahead of the "tool not
  // found" check.
  if (task_requested) {
    if (known)
      co_return wire::RpcError{wire::kInvalidParams, "Tool does not support task-based invocation"};
    log::info(log::kMain, "Enqueueing task for tool call: " + name);
    co_return wire::RpcError{wire::kInternalError, "Task processing not implemented"};
  }
  if (!known) co_return wire::RpcError{wire::kInvalidParams, "tool not found"};
  co_return co_await found->second.invoke(std::move(arguments), context);
}

std::shared_ptr<ToolServer> server_factory() { return std::make_shared<ToolServer>(); }

}  // namespace zorl::tools
