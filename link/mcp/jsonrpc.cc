#include "link/mcp/jsonrpc.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "proto/json_reader.h"
#include "proto/json_writer.h"
#include "proto/text.h"

namespace zorl::mcp {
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
      out = json::binary(
          json::binary_t::container_type(number.literal.begin(), number.literal.end()));
    } else {
      out = value;
    }
    return true;
  }

  zorl::json::Reader in_;
};

bool is_request_id(const json& value) { return value.is_string() || value.is_number_integer(); }

// "params" absent and "params": null read the same. Moved out of a message that is not
// const: the arguments of a tool call may be large.
template <class Json>
std::optional<json> params_of(Json& message) {
  auto it = message.find("params");
  if (it == message.end() || it->is_null()) return std::nullopt;
  return std::move(*it);
}

template <class Json>
Message classify_value(Json& value) {
  if (!value.is_object()) return Malformed{nullptr};
  auto id = value.find("id");
  json answer_id = id != value.end() && is_request_id(*id) ? *id : json(nullptr);

  auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return Malformed{answer_id};

  auto method = value.find("method");
  if (method != value.end()) {
    if (!method->is_string()) return Malformed{answer_id};
    if (id == value.end()) {
      return Notification{method->template get<std::string>(), params_of(value)};
    }
    if (!is_request_id(*id)) return Malformed{nullptr};
    return Request{std::move(answer_id), method->template get<std::string>(), params_of(value)};
  }

  bool has_result = value.contains("result");
  bool has_error = value.contains("error");
  if (id != value.end() && has_result != has_error) return PeerAnswer{};
  return Malformed{answer_id};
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

Message classify(const json& value) { return classify_value(value); }
Message classify(json&& value) { return classify_value(value); }

namespace {

using tools::AnswerJson;

// The room made for an answer's text at once, so that a common tool result (a few
// hundred bytes, line feed included) is written without growing its text.
constexpr std::size_t kAnswerRoom = 512;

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
void append_json(std::string& out, const Json& value) {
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
        append_json(out, member);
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
        append_json(out, element);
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

std::string result_text(const json& id, const AnswerJson& result) {
  std::string text;
  text.reserve(kAnswerRoom);
  text = R"({"jsonrpc":"2.0","id":)";
  append_json(text, id);
  text += R"(,"result":)";
  append_json(text, result);
  text += '}';
  return text;
}

std::string error_text(const json& id, int code, std::string_view message) {
  AnswerJson answer{{"jsonrpc", "2.0"},
                    {"id", AnswerJson(id)},
                    {"error", AnswerJson{{"code", code}, {"message", message}}}};
  return answer.dump(-1, ' ', false, AnswerJson::error_handler_t::replace);
}

}  // namespace zorl::mcp
