#include "link/wire/json_tree.h"

#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "proto/json_reader.h"
#include "proto/json_writer.h"
#include "proto/text.h"

namespace zorl::wire {
namespace {

using nlohmann::json;
using zorl::json::NumberText;
using zorl::json::SyntaxError;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads one value into the library's tree, accepting exactly what the library's own
// parser accepts (the tests and the fuzz target compare the two), at a fraction of its
// cost: every message goes through here.
class MessageReader {
 public:
  explicit MessageReader(std::string_view text) : in_(text) {}

  bool read(json& out) {
    SyntaxError error;  // only its failure matters here
    return in_.skip_whitespace() && value(out, error) && in_.finish(error);
  }

 private:
  bool value(json& out, SyntaxError& error) {
    switch (*in_.peek()) {
      case '{':
        return object(out, error);
      case '[':
        return array(out, error);
      case '"':
        in_.eat();
        out = json::value_t::string;
        return in_.read_string(out.get_ref<json::string_t&>(), error);
      case 'n':
        in_.eat();
        out = nullptr;
        return rest_of("ull");
      case 't':
        in_.eat();
        out = true;
        return rest_of("rue");
      case 'f':
        in_.eat();
        out = false;
        return rest_of("alse");
      default:
        return number(out, error);
    }
  }

  // The rest of a literal whose first letter was just consumed.
  bool rest_of(std::string_view letters) {
    for (char letter : letters) {
      if (in_.peek() != static_cast<unsigned char>(letter)) return false;
      in_.eat();
    }
    return true;
  }

  bool object(json& out, SyntaxError& error) {
    if (!in_.open_level(error)) return false;
    in_.eat();
    out = json::value_t::object;
    auto& members = out.get_ref<json::object_t&>();
    for (bool first = true;;) {
      auto step = in_.next_item('}', first, {}, {}, error);
      if (step == zorl::json::Reader::Step::Failed) return false;
      if (step == zorl::json::Reader::Step::Closed) break;
      if (in_.skip_whitespace() != '"') return false;
      in_.eat();
      std::string key;
      if (!in_.read_string(key, error) || in_.skip_whitespace() != ':') return false;
      in_.eat();
      if (!in_.skip_whitespace()) return false;
      // A repeated key keeps the last value, as the library's parser does.
      auto [member, added] = members.try_emplace(std::move(key));
      if (!added) member->second = nullptr;
      if (!value(member->second, error)) return false;
    }
    in_.close_level();
    return true;
  }

  bool array(json& out, SyntaxError& error) {
    if (!in_.open_level(error)) return false;
    in_.eat();
    out = json::value_t::array;
    auto& elements = out.get_ref<json::array_t&>();
    for (bool first = true;;) {
      auto step = in_.next_item(']', first, {}, {}, error);
      if (step == zorl::json::Reader::Step::Failed) return false;
      if (step == zorl::json::Reader::Step::Closed) break;
      if (!value(elements.emplace_back(), error)) return false;
    }
    in_.close_level();
    return true;
  }

  // A positive integer is unsigned, a negative one (and -0) signed; one beyond 64 bits
  // (no fraction, no exponent) keeps the digits it was written with, so that a refusal
  // names the number the peer sent rather than its nearest float. A number too large
  // for a double is refused, and one too small for it reads as zero.
  bool number(json& out, SyntaxError& error) {
    NumberText number;
    if (!in_.scan_number(number, error)) return false;
    std::uint64_t magnitude = 0;
    if (number.integral && number.magnitude(magnitude)) {
      if (!number.negative) {
        out = json::number_unsigned_t{magnitude};
        return true;
      }
      if (magnitude <= zorl::json::kMinInt64Magnitude) {
        out = static_cast<json::number_integer_t>(0 - magnitude);
        return true;
      }
    }
    double value = 0;
    if (!number.to_double(value)) return false;
    if (number.integral) {
      // The tag of a wide integer: a binary value, a kind no JSON text yields otherwise,
      // holding the digits as written. wide_integer_digits below is its one reader.
      out = json::binary(
          json::binary_t::container_type(number.literal.begin(), number.literal.end()));
    } else {
      out = value;
    }
    return true;
  }

  zorl::json::Reader in_;
};

// The library's own compact text of `value`, invalid UTF-8 replaced.
template <class Json>
void append_serialized(std::string& out, const Json& value) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Appends the compact text of `value`, byte for byte as dump() writes it. Every answer
// goes through here, so the common kinds are written directly: the library's serializer
// costs about a thousand instructions to set up per value, more than a whole tool result
// takes to write. Texts that are not valid UTF-8 (which dump() repairs) and floating-point
// numbers are left to it.
template <class Json>
void write_tree(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.template get_ref<const typename Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        if (is_valid_utf8(key)) {
          proto::append_json_string(out, key);
        } else {
          append_serialized(out, Json(key));
        }
        out += ':';
        write_tree(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value.template get_ref<const typename Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_tree(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: {
      const auto& text = value.template get_ref<const typename Json::string_t&>();
      if (!is_valid_utf8(text)) break;
      proto::append_json_string(out, text);
      return;
    }
    case Json::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, value.template get<typename Json::number_unsigned_t>());
      return;
    case Json::value_t::number_integer:
      append_integer(out, value.template get<typename Json::number_integer_t>());
      return;
    default:
      break;
  }
  append_serialized(out, value);
}

}  // namespace

std::optional<json> read_message(std::string_view text) {
  // The library's parser takes a zero byte outside a string for the end of the text
  // (inside one it is refused either way), and skips a byte order mark at the start.
  text = text.substr(0, text.find('\0'));
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  json value;
  if (!MessageReader(text).read(value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> wide_integer_digits(const json& value) {
  const auto* digits = value.get_ptr<const json::binary_t*>();
  if (digits == nullptr) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(digits->data()), digits->size());
}

void append_json(std::string& out, const json& value) { write_tree(out, value); }
void append_json(std::string& out, const nlohmann::ordered_json& value) { write_tree(out, value); }

}  // namespace zorl::wire
