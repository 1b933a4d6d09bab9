/*
 * Builds server-sent event text: ids of the form stream-index, the opening block with its retry
 * line, data events split per line, and keep-alive comments.
 */
#include "link/http/event_stream_text.h"

#include <charconv>

namespace zorl::http {

namespace {

constexpr std::string_view kRetryLine = "retry: 3000\n";
constexpr std::string_view kKeepAlive = ": keep-alive\n\n";

std::optional<std::uint64_t> read_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, overflow past 64 bits, a sign or trailing characters all refuse the number.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string event_id(EventPosition position) {
  return std::to_string(position.stream) + "-" + std::to_string(position.index);
}

std::optional<EventPosition> parse_event_id(std::string_view id) {
  // Splits at the first dash: "3-7" gives stream 3, index 7, while "3-7-1" fails because "7-1" is
  // not a number.
  auto dash = id.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto stream = read_number(id.substr(0, dash));
  auto index = read_number(id.substr(dash + 1));
  if (!stream || !index) return std::nullopt;
  return EventPosition{*stream, *index};
}

std::string opening_block(std::optional<EventPosition> position) {
  std::string block;
  if (position) block += "id: " + event_id(*position) + "\n";
  block += kRetryLine;
  block += "\n";
  return block;
}

std::string message_event(EventPosition position, std::string_view data) {
  constexpr std::string_view kData = "data: ";
  std::string event = "id: " + event_id(position) + "\n";
  // One data line per newline plus one: "a\nb" needs two, and a trailing newline yields a final
  // empty data line.
  std::size_t lines = 1;
  for (char c : data) lines += c == '\n';
  // Room made once, exactly: a kept event is held as it is made.
  event.reserve(event.size() + lines * kData.size() + data.size() + 2);
  for (;;) {
    auto line_end = data.find('\n');
    event += kData;
    event += data.substr(0, line_end);
    event += "\n";
    if (line_end == std::string_view::npos) break;
    data.remove_prefix(line_end + 1);
  }
  event += "\n";
  return event;
}

std::string keep_alive_comment() { return std::string(kKeepAlive); }

}  // namespace zorl::http
