#pragma once
// The one frame every tool call follows: a fresh request id, the tool's request, an INFO
// event naming the tool, the socket path resolved anew, one exchange with the TUI, and one
// text for every outcome (failures also logged at ERROR). A tool is a row of data for it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "link/client/tui_client.h"
#include "link/log/log.h"
#include "link/tools/argument_parsing.h"
#include "link/tools/input_schema.h"
#include "link/tools/tool_server.h"
#include "proto/request.h"
#include "proto/request_id.h"
#include "proto/response.h"
#include "proto/socket_path.h"

namespace zorl::tools {

// The openings of a tool's three failure events, before the failure's own text.
struct FailureWording {
  std::string_view unreachable;
  std::string_view tui_error;
  std::string_view slk_refused;
};

inline constexpr FailureWording kFrameWording = {
    "Failed to communicate with TUI: ", "TUI error: ", "SLK validation error: "};

// An input text that the tool's events carry as a named field, in display form.
template <class Input>
struct LoggedMember {
  std::string_view field;
  std::string Input::*member;
};

template <class Input, class Reply>
struct Tool {
  using InputType = Input;

  std::string_view name;
  std::string_view description;
  // The input's SLK, handed to the send as received. Null for the tools that always send
  // plain; for them an SLK refusal is just another unexpected reply.
  std::optional<std::string> Input::*slk = nullptr;
  proto::McpRequest (*request)(const Input& input, std::string request_id) = nullptr;
  // The fields of the INFO event; the ERROR events carry the first `logged_on_error`.
  std::span<const LoggedMember<Input>> logged = {};
  std::size_t logged_on_error = 0;
  // The text of the expected reply.
  std::string (*text)(const Reply& reply) = nullptr;
  // The ERROR event for a reply of any other kind.
  std::string_view unexpected_reply;
  FailureWording wording = kFrameWording;
};

// Writes one event of target zorl_link::tools with these fields (at most this many).
inline constexpr std::size_t kMostLoggedFields = 4;
void log_tool_event(log::Level level, std::string_view message,
                    std::span<const log::Field> fields);

// What a call gets when the exchange did not bring the expected reply: the ERROR event,
// then the text.
struct Failure {
  std::string_view unexpected_reply;
  FailureWording wording;
  bool slk_refusal_expected;
  std::span<const log::Field> fields;
};
std::string failure_text(const client::TuiResult& outcome, const Failure& failure);

// The handler: takes the decoded input and always ends with one text.
template <class Input, class Reply>
boost::asio::awaitable<std::string> run_tool(const Tool<Input, Reply>& tool, Input input) {
  std::string request_id = proto::new_request_id();
  proto::McpRequest request = tool.request(input, std::move(request_id));

  std::vector<log::Field> fields;
  for (const LoggedMember<Input>& logged : tool.logged) {
    fields.push_back({logged.field, input.*logged.member, true});
  }
  log_tool_event(log::Level::Info, std::string(tool.name) + " request", fields);

  std::string socket_path = proto::resolve_socket_path();
  client::TuiResult outcome = client::TuiError{};
  if (tool.slk) {
    outcome = co_await client::send_request_with_slk(std::move(socket_path), std::move(request),
                                                     input.*tool.slk);
  } else {
    outcome = co_await client::send_request(std::move(socket_path), request);
  }

  if (const auto* response = std::get_if<proto::McpResponse>(&outcome)) {
    if (const auto* reply = std::get_if<Reply>(&response->value)) co_return tool.text(*reply);
  }
  co_return failure_text(outcome, {tool.unexpected_reply, tool.wording, tool.slk != nullptr,
                                   std::span(fields).first(tool.logged_on_error)});
}

// A successful tools/call result holding the one text.
nlohmann::json tool_result(std::string text);

// The call glue: decode the arguments, and only when that succeeds run the handler.
template <const auto& tool>
boost::asio::awaitable<CallOutcome> invoke_tool(std::optional<nlohmann::json> arguments) {
  using Input = typename std::remove_cvref_t<decltype(tool)>::InputType;
  std::variant<Input, RpcError> parsed = parse_tool_arguments<Input>(std::move(arguments));
  if (auto* error = std::get_if<RpcError>(&parsed)) co_return std::move(*error);
  std::string text = co_await run_tool(tool, std::move(std::get<Input>(parsed)));
  co_return tool_result(std::move(text));
}

// A tool as the router holds it.
struct Route {
  std::string_view name;
  std::string_view description;
  const nlohmann::json* input_schema;
  boost::asio::awaitable<CallOutcome> (*invoke)(std::optional<nlohmann::json> arguments);
};

template <const auto& tool>
Route route() {
  using Input = typename std::remove_cvref_t<decltype(tool)>::InputType;
  static_assert(tool.logged.size() <= kMostLoggedFields);
  static_assert(tool.logged_on_error <= tool.logged.size());
  return {tool.name, tool.description, &input_schema<Input>(), &invoke_tool<tool>};
}

}  // namespace zorl::tools
