#include "link/tools/tool_frame.h"

#include "link/tools/failure_texts.h"
#include "link/tools/reply_texts.h"
#include "proto/slk_validation_error.h"

namespace zorl::tools {

void log_tool_event(log::Level level, std::string_view message,
                    std::span<const log::Field> fields) {
  log::event(level, log::kTools, message, fields);
}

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

AnswerJson tool_result(std::string text) {
  return AnswerJson{{"content", {{{"type", "text"}, {"text", std::move(text)}}}},
                    {"isError", false}};
}

CallOutcome abandoned_call() { return RpcError{kInternalError, "call abandoned"}; }

}  // namespace zorl::tools
