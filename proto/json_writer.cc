/*
 * Writes JSON text into a caller-owned string. Every value method first calls before_value, which
 * emits the comma and line break separating the value from the one before it, using has_items_
 * (one flag per open container) and after_key_. key() does that separation for a member itself, so
 * the value after it gets none. The indent of a line is the number of open containers.
 */
#include "proto/json_writer.h"

#include "proto/text.h"

namespace zorl::proto {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  bool beyond_ascii = false;  // not looked at
  for (std::size_t run = 0;;) {
    // json_plain_run_end gives the end of the run of bytes needing no escape; the run is copied as
    // it is, then the byte at i is escaped and the scan resumes at i + 1.
    const std::size_t i = json_plain_run_end(text, run, beyond_ascii);
    out.append(text.substr(run, i - run));
    if (i == text.size()) break;
    run = i + 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        append_hex_byte(out, c);
    }
  }
  out += '"';
}

void JsonWriter::new_line() {
  if (indent_ == 0) return;
  out_ += '\n';
  out_.append(has_items_.size() * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::before_value() {
  // key() already wrote the comma and line break for this member, so only the flag is cleared.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;  // the top-level value
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  new_line();
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(false);
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(false);
}

void JsonWriter::end_object() {
  // The pop comes first so the closing bracket lands at the parent's indent; with indent 2, a
  // top-level object's members sit at 2 blanks and its '}' at 0, and an empty container stays
  // "{}".
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items) new_line();
  out_ += '}';
}

void JsonWriter::end_array() {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items) new_line();
  out_ += ']';
}

void JsonWriter::key(std::string_view name) {
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  new_line();
  append_json_string(out_, name);
  out_ += indent_ == 0 ? ":" : ": ";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::number(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::number(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

}  // namespace zorl::proto
