#pragma once
// Shared by the protocol tests: what a reply or a JSON value turns into, as one text,
// so that tables of {input, expected} cover successes and failures alike.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "proto/json_reader.h"
#include "proto/record_table.h"
#include "proto/response.h"

namespace zorl::proto::testing {

// The debug text of the decoded reply, or "error: " and the failure text.
inline std::string reply_outcome(std::string_view reply) {
  McpResponse response;
  DecodeError error;
  if (!decode_response(reply, response, error)) return "error: " + error.text();
  return debug_text(response);
}

// A JSON text read into a generic value; the test fails on a syntax error.
inline json::Value parse_json(std::string_view text) {
  json::Reader reader(text);
  json::Value value;
  json::SyntaxError error;
  reader.skip_whitespace();
  EXPECT_TRUE(reader.read_value(value, error) && reader.finish(error))
      << text << ": " << error.message;
  return value;
}

// The debug text of a T decoded from `json`, or "error: " and the failure text.
template <class T>
std::string value_outcome(std::string_view json, ArrayExcess excess = ArrayExcess::InSequence) {
  T value{};
  std::string error;
  if (!decode_value(parse_json(json), value, excess, error)) return "error: " + error;
  std::string out;
  debug_value(out, value);
  return out;
}

}  // namespace zorl::proto::testing
