#pragma once
// The JSON library's own parser, set up as incoming messages must be read (a nesting
// limit, integers beyond 64 bits kept as their digits): the reference that the server's
// message reader must match value for value, for the tests and the fuzz target.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "proto/json_reader.h"

namespace zorl::testing {

class LibraryMessageReader {
 public:
  using json = nlohmann::json;

  explicit LibraryMessageReader(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    if (text.find_first_of(".eE") == json::string_t::npos) {
      json::binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()));
      return dom_.binary(digits);
    }
    return dom_.number_float(value, text);
  }
  bool string(json::string_t& value) { return dom_.string(value); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  bool key(json::string_t& value) { return dom_.key(value); }
  bool start_object(std::size_t size) { return open() && dom_.start_object(size); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return open() && dom_.start_array(size); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    return dom_.parse_error(position, token, error);
  }

  static std::optional<json> read(std::string_view text) {
    json value;
    LibraryMessageReader reader(value);
    if (!json::sax_parse(text, &reader)) return std::nullopt;
    return value;
  }

 private:
  bool open() { return ++depth_ < zorl::json::kNestingLimit; }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
};

// The same tree: the same kinds (an unsigned 1 is not a signed 1), members and elements
// in the same order, floating-point numbers bit for bit.
inline bool same_tree(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key() || !same_tree(*x, *y)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_tree(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    double x = a.get<double>();
    double y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  return a == b;
}

}  // namespace zorl::testing
