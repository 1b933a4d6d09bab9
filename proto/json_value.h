#pragma once
// A generic JSON value as read from the wire: the members of an object stay in the order
// they were read, duplicates included, so typed decoders can report "duplicate field".
// Numbers keep the reader's classification: a non-negative integer is unsigned, a
// negative one signed, anything else (fraction, exponent, -0, out of 64-bit range) a double.
// Tool arguments count every number without fraction and exponent as an integer: one
// beyond 64 bits is a WideInteger there, holding its digits as written.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorl::json {

struct WideInteger {
  std::string digits;  // minus sign included
};

struct Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

struct Value {
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                               WideInteger, std::string, Array, Object>;
  Storage data = nullptr;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data(b) {}
  Value(std::uint64_t u) : data(u) {}
  Value(std::int64_t i) : data(i) {}
  Value(double d) : data(d) {}
  Value(WideInteger w) : data(std::move(w)) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(Array a) : data(std::move(a)) {}
  Value(Object o) : data(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  const bool* as_bool() const { return std::get_if<bool>(&data); }
  const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&data); }
  const std::int64_t* as_i64() const { return std::get_if<std::int64_t>(&data); }
  const double* as_double() const { return std::get_if<double>(&data); }
  const WideInteger* as_wide_integer() const { return std::get_if<WideInteger>(&data); }
  const std::string* as_string() const { return std::get_if<std::string>(&data); }
  const Array* as_array() const { return std::get_if<Array>(&data); }
  const Object* as_object() const { return std::get_if<Object>(&data); }
};

}  // namespace zorl::json
