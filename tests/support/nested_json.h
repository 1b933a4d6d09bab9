#pragma once
// Deeply nested JSON texts, for the tests of nesting limits.

#include <cstddef>
#include <string>

namespace zorl::testing {

// `levels` arrays around a zero: "[[0]]" for 2.
inline std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + "0" + std::string(levels, ']');
}

// `levels` objects, each the member "a" of the one around it: {"a":{"a":0}} for 2.
inline std::string nested_objects(std::size_t levels) {
  std::string text;
  text.reserve(levels * 6 + 1);
  for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "0" + std::string(levels, '}');
}

}  // namespace zorl::testing
