#pragma once
// The text of server-sent event streams: the opening block, message events with their
// ids, and the keep-alive comments that hold idle streams open through proxies.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorl::http {

inline constexpr std::chrono::seconds kKeepAliveInterval{15};

// Where an event sits: the stream it belongs to (unique within its session) and its
// place on that stream. The opening block is place 0.
struct EventPosition {
  std::uint64_t stream;
  std::uint64_t index;
};

// "<stream>-<index>": unique across all streams of a session.
std::string event_id(EventPosition position);

// Reads an id made by event_id (as a client echoes it in Last-Event-Id).
std::optional<EventPosition> parse_event_id(std::string_view id);

// The first block of every stream: its id when it has one, and the reconnection delay.
// It carries no data, so clients dispatch no event for it.
std::string opening_block(std::optional<EventPosition> position);

// One message event; each line of `data` becomes a data line.
std::string message_event(EventPosition position, std::string_view data);

// A comment line: ignored by clients, it only shows the stream is alive.
std::string keep_alive_comment();

}  // namespace zorl::http
