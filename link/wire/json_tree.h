#pragma once
// The JSON tree that messages are read into and answers written from: the reader of one
// incoming message text, the writer of compact text, and the one value the reader makes
// that no JSON text yields otherwise, an integer beyond 64 bits kept as its digits.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zorl::wire {

// Reads the JSON text of one incoming message (a line over stdio, a body over HTTP).
// Nullopt when it is not one JSON value, or when it nests objects and arrays
// json::kNestingLimit levels deep: everything that walks a message recurses per level.
// An integer beyond 64 bits (no fraction, no exponent) keeps the digits it was written
// with, for wide_integer_digits to hand out.
std::optional<nlohmann::json> read_message(std::string_view text);

// The digits of an integer beyond 64 bits as read_message keeps it, a minus sign
// included; nullopt for any other value. The view lives as long as `value`.
std::optional<std::string_view> wide_integer_digits(const nlohmann::json& value);

// Appends the compact text of `value` (never containing a line feed), byte for byte as
// the library's dump() writes it, invalid UTF-8 replaced.
void append_json(std::string& out, const nlohmann::json& value);
void append_json(std::string& out, const nlohmann::ordered_json& value);

}  // namespace zorl::wire
