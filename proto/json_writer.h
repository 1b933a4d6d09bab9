#pragma once
// A JSON writer over an in-memory buffer, compact (no whitespace at all) or pretty
// (every member and element on its own line, indented by a fixed unit; empty objects
// and arrays as "{}" and "[]"; no newline after the last closing brace).
// Strings escape only the quotation mark, the reverse solidus and characters below
// U+0020 (\b \f \n \r \t, the rest as \u00xx); everything else is written as it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorl::proto {

class JsonWriter {
 public:
  // `indent` blanks per nesting level; 0 writes compact JSON.
  explicit JsonWriter(std::string& out, int indent = 0) : out_(out), indent_(indent) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the object being written.
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void string(std::string_view text);

 private:
  void before_value();
  void new_line();

  std::string& out_;
  int indent_;
  // One entry per open container: whether it has a member or element yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
};

// Appends `text` as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view text);

}  // namespace zorl::proto
