// The HTTP transport's readers of what a client sends: the bind text, the Origin, Accept
// and Content-Type headers and the Last-Event-Id of a resumed stream. Any text is read
// without a fault, and what reads as an address or an event id is written back the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "link/http/bind_address.h"
#include "link/http/event_stream_text.h"
#include "link/http/media_types.h"
#include "link/http/origin_check.h"

using zorl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorl::http;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A loopback origin is judged on the whole text: no NUL hides a foreign tail.
  if (is_loopback_origin(text)) check(text.find('\0') == std::string_view::npos);

  std::optional<AnswerForm> form = preferred_answer_form(text);
  if (form == AnswerForm::EventStream) check(accepts_event_stream(text));
  is_json_content_type(text);

  if (auto position = parse_event_id(text)) {
    auto again = parse_event_id(event_id(*position));
    check(again && again->stream == position->stream && again->index == position->index);
  }

  auto split = split_bind_text(text);
  if (auto* bind = std::get_if<BindText>(&split); bind && bind->literal) {
    boost::asio::ip::tcp::endpoint endpoint(*bind->literal, bind->port);
    auto again = split_bind_text(endpoint_text(endpoint));
    auto* reread = std::get_if<BindText>(&again);
    check(reread && reread->literal == bind->literal && reread->port == bind->port);
  }
  return 0;
}
