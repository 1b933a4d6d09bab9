#include "link/mcp/jsonrpc.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "proto/json_reader.h"
#include "proto/json_writer.h"
#include "proto/text.h"

namespace zorl::mcp {

using nlohmann::json;

namespace {

// Builds the value as the library's own reader does, but stops reading at the first
// object or array that would open the nesting limit's level, so a deep text costs no
// more than its first levels.
class BoundedDomReader {
 public:
  explicit BoundedDomReader(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  // An integer too wide for the library's integer kinds keeps the digits it was written
  // with, so that a refusal names the number the peer sent rather than its nearest float.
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

 private:
  bool open() { return ++depth_ < zorl::json::kNestingLimit; }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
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
  json value;
  BoundedDomReader reader(value);
  if (!json::sax_parse(text, &reader)) return std::nullopt;
  return value;
}

Message classify(const json& value) { return classify_value(value); }
Message classify(json&& value) { return classify_value(value); }

using tools::AnswerJson;

namespace {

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
  std::string text = R"({"jsonrpc":"2.0","id":)";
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
