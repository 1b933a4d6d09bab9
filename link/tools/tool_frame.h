#pragma once
// The one frame every tool call follows: a fresh request id, the tool's request, an INFO
// event naming the tool, the socket path resolved anew, one exchange with the TUI, and one
// text for every outcome (failures also logged at ERROR). A tool is a row of data for it.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "link/client/tui_client.h"
#include "link/log/log.h"
#include "link/tools/input_schema.h"
#include "link/tools/record_shape.h"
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

// A request text that the tool's events carry as a named field, in display form.
template <class Sent>
struct LoggedMember {
  std::string_view field;
  std::string Sent::*member;
};

template <class Sent, class Reply>
struct Tool {
  using SentType = Sent;
  using ReplyType = Reply;

  std::string_view name;
  std::string_view description;
  // The arguments, each filling a member of the request (or the SLK token beside it).
  RecordShape<Outgoing<Sent>> arguments;
  // The fields of the INFO event; the ERROR events carry the first `logged_on_error`.
  std::span<const LoggedMember<Sent>> logged = {};
  std::size_t logged_on_error = 0;
  // The text of the expected reply.
  std::string (*text)(const Reply& reply) = nullptr;
  // The ERROR event for a reply of any other kind.
  std::string_view unexpected_reply;
  FailureWording wording = kFrameWording;

  // The SLK, handed to the send as received, by the tools that take one. The others always
  // send plain; for them an SLK refusal is just another unexpected reply.
  constexpr bool sends_slk() const { return arguments.has_member(kSlkArgument); }
};

// The most fields one of a tool's events carries.
inline constexpr std::size_t kMostLoggedFields = 4;
// Writes one event of target zorl_link::tools with these fields.
void log_tool_event(log::Level level, std::string_view message, std::span<const log::Field> fields);

// What a call gets when the exchange did not bring the expected reply: the ERROR event,
// then the text.
struct Failure {
  std::string_view unexpected_reply;
  FailureWording wording;
  bool slk_refusal_expected;
  std::span<const log::Field> fields;
};
std::string failure_text(const client::TuiResult& outcome, const Failure& failure);

// What a call gets when no request id could be made: the ERROR event, then the error that
// ends the call before anything is sent.
wire::RpcError no_request_id(std::string_view tool_name);

// A successful tools/call result holding the one text.
wire::AnswerJson tool_result(std::string text);

// The outcome of an abandoned call, which its caller drops unread.
wire::CallOutcome abandoned_call();

// A call whose request has gone out. Besides the exchange it keeps only the values its
// ERROR events would carry: a call may wait minutes for a person, thousands at once.
template <std::size_t kErrorFields>
struct SentCall {
  // The call ended before anything was sent: its arguments did not decode, or no request
  // id could be made.
  std::optional<wire::RpcError> refused;
  boost::asio::awaitable<client::ReplyLine> exchange;
  std::array<std::string, kErrorFields> error_values;
};

// Decodes the arguments into the request and, only when that succeeds, runs the handler up
// to its wait: a fresh request id (none, and the call ends, when the random source fails),
// the INFO event, the socket path resolved anew, and the exchange with the TUI started
// (with `context` as its own).
template <const auto& tool>
SentCall<tool.logged_on_error> send_call(std::optional<nlohmann::json> arguments,
                                         client::CallContext context = {}) {
  using Sent = typename std::remove_cvref_t<decltype(tool)>::SentType;
  std::variant<Outgoing<Sent>, wire::RpcError> parsed =
      parse_tool_arguments(tool.arguments, std::move(arguments));
  if (auto* error = std::get_if<wire::RpcError>(&parsed)) return {std::move(*error), {}, {}};
  Outgoing<Sent>& call = std::get<Outgoing<Sent>>(parsed);
  std::optional<std::string> id = proto::new_request_id();
  if (!id) return {no_request_id(tool.name), {}, {}};
  call.request.request_id = std::move(*id);

  std::array<log::Field, kMostLoggedFields> fields;
  for (std::size_t i = 0; i < tool.logged.size(); ++i) {
    fields[i] = {tool.logged[i].field, call.request.*tool.logged[i].member, true};
  }
  log_tool_event(log::Level::Info, std::string(tool.name) + " request",
                 std::span(fields).first(tool.logged.size()));

  std::string socket_path = proto::resolve_socket_path();
  std::array<std::string, tool.logged_on_error> error_values;
  for (std::size_t i = 0; i < tool.logged_on_error; ++i) {
    error_values[i] = call.request.*tool.logged[i].member;
  }
  const proto::McpRequest request{std::move(call.request)};
  client::RequestLine line = tool.sends_slk() ? client::request_with_slk(request, call.slk)
                                              : client::plain_request(request);
  return {std::nullopt, client::exchange(std::move(socket_path), std::move(line), context),
          std::move(error_values)};
}

// The handler's last step: one text for every outcome (failures also logged at ERROR),
// as a successful tools/call result.
template <const auto& tool>
wire::CallOutcome answer_call(client::ReplyLine reply,
                              const std::array<std::string, tool.logged_on_error>& error_values) {
  using Reply = typename std::remove_cvref_t<decltype(tool)>::ReplyType;
  client::TuiResult outcome = client::decode_reply(std::move(reply));
  if (const auto* response = std::get_if<proto::McpResponse>(&outcome)) {
    if (const auto* expected = std::get_if<Reply>(&response->value)) {
      return tool_result(tool.text(*expected));
    }
  }
  std::array<log::Field, kMostLoggedFields> fields;
  for (std::size_t i = 0; i < tool.logged_on_error; ++i) {
    fields[i] = {tool.logged[i].field, error_values[i], true};
  }
  return tool_result(failure_text(outcome, {tool.unexpected_reply, tool.wording, tool.sends_slk(),
                                            std::span(fields).first(tool.logged_on_error)}));
}

// The call glue. Only what lives across the wait belongs in this frame; everything
// else happens in the plain functions before and after it.
template <const auto& tool>
boost::asio::awaitable<wire::CallOutcome> invoke_tool(std::optional<nlohmann::json> arguments,
                                                      client::CallContext context) {
  auto sent = send_call<tool>(std::move(arguments), context);
  if (sent.refused) co_return std::move(*sent.refused);
  client::ReplyLine reply = co_await std::move(sent.exchange);
  // A call abandoned while it waited (cancelled, or its session or the server ending)
  // ends here, its TUI connection closed: the aborted wait is no TUI failure, so nothing
  // is logged, and nobody reads the outcome.
  boost::asio::cancellation_state call = co_await boost::asio::this_coro::cancellation_state;
  if (call.cancelled() != boost::asio::cancellation_type::none) co_return abandoned_call();
  co_return answer_call<tool>(std::move(reply), sent.error_values);
}

// The arguments' decoding alone, which sends nothing: the refusal, if any.
template <const auto& tool>
std::optional<wire::RpcError> refusal(std::optional<nlohmann::json> arguments) {
  auto parsed = parse_tool_arguments(tool.arguments, std::move(arguments));
  if (auto* error = std::get_if<wire::RpcError>(&parsed)) return std::move(*error);
  return std::nullopt;
}

// A tool as the router holds it.
struct Route {
  std::string_view name;
  std::string_view description;
  const nlohmann::json* input_schema;
  boost::asio::awaitable<wire::CallOutcome> (*invoke)(std::optional<nlohmann::json> arguments,
                                                      client::CallContext context);
  std::optional<wire::RpcError> (*refusal)(std::optional<nlohmann::json> arguments);
};

// The schema is built on the first use and shared, read-only, afterwards (under the
// language's thread-safe static initialization).
template <const auto& tool>
Route route() {
  static_assert(tool.logged.size() <= kMostLoggedFields);
  static_assert(tool.logged_on_error <= tool.logged.size());
  static_assert(tool.arguments.members.size() <= kMostMembers);
  static const nlohmann::json input_schema = build_input_schema(tool.arguments);
  return {tool.name, tool.description, &input_schema, &invoke_tool<tool>, &refusal<tool>};
}

}  // namespace zorl::tools
