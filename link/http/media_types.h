#pragma once
// Content negotiation on the MCP endpoint: which form of answer a client accepts, and
// whether a POST body is declared as JSON.

#include <optional>
#include <string_view>

namespace zorl::http {

enum class AnswerForm {
  Json,         // one application/json body
  EventStream,  // a text/event-stream carrying the answer as an event
};

// The form to answer a POST in, from its Accept header (all Accept fields joined by
// commas): the acceptable form with the higher quality; on a tie, an event stream when
// the client named "text/event-stream" itself, else JSON. nullopt when the client accepts
// neither form (an absent header accepts nothing: the client must list them).
std::optional<AnswerForm> preferred_answer_form(std::string_view accept);

// True when the Accept header allows "text/event-stream".
bool accepts_event_stream(std::string_view accept);

// True when a Content-Type header declares "application/json" (parameters allowed).
bool is_json_content_type(std::string_view content_type);

}  // namespace zorl::http
