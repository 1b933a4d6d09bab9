/*
 * Implements the plain, non-template steps of the tool call frame: writing a tool event, turning
 * an exchange that missed the expected reply into a logged ERROR event plus the text the caller
 * returns, the error for a call with no request id, the success result that wraps any text, and
 * the outcome of an abandoned call. The templates in tool_frame.h call these before and after the
 * wait on the TUI.
 */
#include "link/tools/tool_frame.h"

#include "link/tools/failure_texts.h"
#include "link/tools/reply_texts.h"
#include "proto/slk_validation_error.h"

namespace zorl::tools {

void log_tool_event(log::Level level, std::string_view message,
                    std::span<const log::Field> fields) {
  log::event(level, log::kTools, message, fields);
}

// Cases are tried in order: no exchange at all, a TUI Error reply, then an SLK refusal only if the
// tool sends an SLK; everything else, including a refusal for a tool that never sent one, logs
// `unexpected_reply` and returns kUnexpectedResponse. With kFrameWording and an unreachable text
// "x", the event reads "Failed to communicate with TUI: x" and the returned text is
// kUnreachablePrefix followed by "x".
std::string failure_text(const client::TuiResult& outcome, const Failure& failure) {
  auto fail = [&](std::string_view event_opening, const std::string& detail,
                  std::string_view text_opening) {
    log_tool_event(log::Level::Error, std::string(event_opening) + detail, failure.fields);
    return std::string(text_opening) + detail;
  };
  if (const auto* error = std::get_if<client::TuiError>(&outcome)) {
    return fail(failure.wording.unreachable, error->text, kUnreachablePrefix);
  }
  const auto& reply = std::get<proto::McpResponse>(outcome).value;
  if (const auto* error = std::get_if<proto::McpResponse::Error>(&reply)) {
    return fail(failure.wording.tui_error, error->message, kErrorPrefix);
  }
  if (const auto* refused = std::get_if<proto::McpResponse::SlkValidationError>(&reply);
      refused && failure.slk_refusal_expected) {
    return fail(failure.wording.slk_refused, proto::to_string(refused->error), kSlkErrorPrefix);
  }
  log_tool_event(log::Level::Error, failure.unexpected_reply, failure.fields);
  return std::string(kUnexpectedResponse);
}

// The event carries no fields, and its text, "<tool> request: " plus kNoRequestId, shares its tail
// with the RPC error's message.
wire::RpcError no_request_id(std::string_view tool_name) {
  log_tool_event(log::Level::Error,
                 std::string(tool_name) + " request: " + std::string(kNoRequestId), {});
  return {wire::kInternalError, std::string(kNoRequestId)};
}

wire::AnswerJson tool_result(std::string text) {
  // Built member by member: a nested initializer list copies every level it builds, and
  // this runs once per call.
  // The members' room is made first: growing one member at a time moves each again.
  wire::AnswerJson item(wire::AnswerJson::value_t::object);
  item.get_ref<wire::AnswerJson::object_t&>().reserve(2);
  item.emplace("type", "text");
  item.emplace("text", std::move(text));
  wire::AnswerJson content(wire::AnswerJson::value_t::array);
  content.push_back(std::move(item));
  wire::AnswerJson result(wire::AnswerJson::value_t::object);
  result.get_ref<wire::AnswerJson::object_t&>().reserve(2);
  result.emplace("content", std::move(content));
  // Stays false even for failure texts, since answer_call wraps those in this same result.
  result.emplace("isError", false);
  return result;
}

// Nothing is logged here; invoke_tool returns this only after the wait was cancelled.
wire::CallOutcome abandoned_call() {
  return wire::RpcError{wire::kInternalError, "call abandoned"};
}

}  // namespace zorl::tools
