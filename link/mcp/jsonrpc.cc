#include "link/mcp/jsonrpc.h"

namespace zorl::mcp {

using nlohmann::json;

namespace {

bool is_request_id(const json& value) {
  return value.is_string() || value.is_number_integer();
}

// "params" absent and "params": null read the same.
std::optional<json> params_of(const json& message) {
  auto it = message.find("params");
  if (it == message.end() || it->is_null()) return std::nullopt;
  return *it;
}

}  // namespace

Message classify(const json& value) {
  if (!value.is_object()) return Malformed{nullptr};
  auto id = value.find("id");
  json answer_id = id != value.end() && is_request_id(*id) ? *id : json(nullptr);

  auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return Malformed{answer_id};

  auto method = value.find("method");
  if (method != value.end()) {
    if (!method->is_string()) return Malformed{answer_id};
    if (id == value.end()) {
      return Notification{method->get<std::string>(), params_of(value)};
    }
    if (!is_request_id(*id)) return Malformed{nullptr};
    return Request{*id, method->get<std::string>(), params_of(value)};
  }

  bool has_result = value.contains("result");
  bool has_error = value.contains("error");
  if (id != value.end() && has_result != has_error) return PeerAnswer{};
  return Malformed{answer_id};
}

using tools::AnswerJson;

AnswerJson result_answer(const json& id, AnswerJson result) {
  return AnswerJson{{"jsonrpc", "2.0"}, {"id", AnswerJson(id)}, {"result", std::move(result)}};
}

AnswerJson error_answer(const json& id, int code, std::string_view message) {
  return AnswerJson{{"jsonrpc", "2.0"},
                    {"id", AnswerJson(id)},
                    {"error", AnswerJson{{"code", code}, {"message", message}}}};
}

std::string to_text(const AnswerJson& message) {
  return message.dump(-1, ' ', false, AnswerJson::error_handler_t::replace);
}

}  // namespace zorl::mcp
