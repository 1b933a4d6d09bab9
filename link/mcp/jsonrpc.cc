#include "link/mcp/jsonrpc.h"

#include "link/wire/json_tree.h"

namespace zorl::mcp {
namespace {

using nlohmann::json;

// The room made for an answer's text at once, so that a common tool result (a few
// hundred bytes, line feed included) is written without growing its text.
constexpr std::size_t kAnswerRoom = 512;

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

Message classify(const json& value) { return classify_value(value); }
Message classify(json&& value) { return classify_value(value); }

std::string result_text(const json& id, const wire::AnswerJson& result) {
  std::string text;
  text.reserve(kAnswerRoom);
  text = R"({"jsonrpc":"2.0","id":)";
  wire::append_json(text, id);
  text += R"(,"result":)";
  wire::append_json(text, result);
  text += '}';
  return text;
}

std::string error_text(const json& id, int code, std::string_view message) {
  wire::AnswerJson answer{{"jsonrpc", "2.0"},
                          {"id", wire::AnswerJson(id)},
                          {"error", wire::AnswerJson{{"code", code}, {"message", message}}}};
  return answer.dump(-1, ' ', false, wire::AnswerJson::error_handler_t::replace);
}

}  // namespace zorl::mcp
