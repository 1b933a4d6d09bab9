#pragma once
// Typed decoding from an already read JSON value, shared by the TUI replies and the MCP
// tool arguments. Failures are one message text without position, in the family
// "missing field `x`", "invalid type: null, expected a string", ...

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json_value.h"

namespace zorl::proto {

// How an array form with elements left over is refused: replies read by the stream
// reader say "invalid length 6, expected 5 elements in sequence"; tool arguments, read
// from an in-memory object, say "invalid length 10, expected fewer elements in array".
enum class ArrayExcess { InSequence, FewerElementsInArray };

// The value found, in the words of the messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const json::Value& value);

std::string invalid_type(const json::Value& found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view tag, const std::vector<std::string_view>& tags);
// "1 element in sequence" / "3 elements in sequence".
std::string elements_in_sequence(std::size_t count);
// `what` followed by " with 1 element" / " with 5 elements", for example
// "struct WalletInfo with 5 elements".
std::string with_elements(std::string_view what, std::size_t count);
// The refusal of an array form with `length` elements for `members` members:
// "invalid length 6, expected 5 elements in sequence" or
// "invalid length 6, expected fewer elements in array".
std::string array_excess(std::size_t length, std::size_t members, ArrayExcess excess);

// Member decoders: each returns false and sets `error` on failure.
bool decode(const json::Value& v, std::string& out, std::string& error);    // "a string"
bool decode(const json::Value& v, bool& out, std::string& error);           // "a boolean"
bool decode(const json::Value& v, std::uint8_t& out, std::string& error);   // "u8"
bool decode(const json::Value& v, std::uint16_t& out, std::string& error);  // "u16"
bool decode(const json::Value& v, std::uint32_t& out, std::string& error);  // "u32"
bool decode(const json::Value& v, std::uint64_t& out, std::string& error);  // "u64"
bool decode(const json::Value& v, std::int64_t& out, std::string& error);   // "i64"
bool decode(const json::Value& v, std::vector<std::string>& out,
            std::string& error);  // "a sequence"

// null (or absent) gives nullopt; anything else decodes as T.
template <class T>
bool decode(const json::Value& v, std::optional<T>& out, std::string& error) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  T inner{};
  if (!decode(v, inner, error)) return false;
  out = std::move(inner);
  return true;
}

}  // namespace zorl::proto
