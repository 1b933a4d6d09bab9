/*
 * Checks and answers MCP requests through a fixed table: each row pairs a method name with a test
 * of its params, a function building the answer and whether it may be answered before the
 * handshake completes. dispatch looks the name up and answers unknown names and ill-shaped params
 * alike with method-not-found; otherwise it builds a Decision and then hands the params tree to
 * release_tree. dispatch_before_serving refuses known rows not marked for that stage as not
 * initialized and passes everything else on to dispatch. tools/call is answered with a ToolCall
 * taken out of the params, not with a finished result.
 */
#include "link/mcp/dispatch.h"

#include "link/mcp/jsonrpc.h"
#include "link/wire/tree_release.h"

namespace zorl::mcp {
namespace {

using nlohmann::json;

// The answer to a request that only an open session takes.
constexpr std::string_view kNotInitializedText = "Invalid Request: session not initialized";

// A member that may be left out; null counts as left out.
bool optional_member_is(const json& object, const char* name, bool (json::*kind)() const) {
  auto it = object.find(name);
  // The test runs through a member-function pointer such as &json::is_string, so one helper serves
  // every type check.
  return it == object.end() || it->is_null() || ((*it).*kind)();
}

// Unlike optional_member_is, an absent member fails, and so does null unless the given test
// accepts it.
bool member_is(const json& object, const char* name, bool (json::*kind)() const) {
  auto it = object.find(name);
  return it != object.end() && ((*it).*kind)();
}

// Params left out entirely pass; present params must be an object.
bool optional_object(const std::optional<json>& params) { return !params || params->is_object(); }

bool is_paged_list_params(const std::optional<json>& params) {
  // The cursor may be absent, null or a string; its value is never read, as every list answered
  // here has a single page.
  return !params ||
         (params->is_object() && optional_member_is(*params, "cursor", &json::is_string));
}

bool is_tool_call_params(const std::optional<json>& params) {
  // Params are required and name must be a string; arguments and task, when present and not null,
  // must be objects.
  return params && params->is_object() && member_is(*params, "name", &json::is_string) &&
         optional_member_is(*params, "arguments", &json::is_object) &&
         optional_member_is(*params, "task", &json::is_object);
}

bool is_completion_params(const std::optional<json>& params) {
  if (!params || !params->is_object()) return false;
  auto ref = params->find("ref");
  auto argument = params->find("argument");
  if (ref == params->end() || !ref->is_object()) return false;
  if (argument == params->end() || !argument->is_object()) return false;
  // value() yields null when type is absent, which matches neither kind of reference.
  bool prompt_ref =
      ref->value("type", json()) == "ref/prompt" && member_is(*ref, "name", &json::is_string);
  bool resource_ref =
      ref->value("type", json()) == "ref/resource" && member_is(*ref, "uri", &json::is_string);
  // One kind of reference must match, and the argument must carry a string name and a string
  // value.
  return (prompt_ref || resource_ref) && member_is(*argument, "name", &json::is_string) &&
         member_is(*argument, "value", &json::is_string);
}

// Runs only after is_tool_call_params passed, so at("name") finds a string. The arguments are
// moved out of params before dispatch releases the tree; a null arguments member stays nullopt,
// and task_requested records only that a non-null task was sent.
ToolCall tool_call_of(json& params) {
  ToolCall call{params.at("name").get<std::string>(), std::nullopt, false};
  auto arguments = params.find("arguments");
  if (arguments != params.end() && !arguments->is_null()) call.arguments = std::move(*arguments);
  auto task = params.find("task");
  call.task_requested = task != params.end() && !task->is_null();
  return call;
}

// A list result with no entries and no further page.
wire::AnswerJson empty_list(const char* member) {
  // For example empty_list("prompts") gives {"prompts": []}, with no cursor for a next page.
  return wire::AnswerJson{{member, wire::AnswerJson::array()}};
}

wire::RpcError not_offered(const std::string& method) {
  // The method name is carried as the error's text.
  return wire::RpcError{wire::kMethodNotFound, method};
}

using Params = std::optional<json>;

// One method the server answers. A request whose parameters do not fit is answered as a
// method the server does not offer; so is every method without a row, the known ones
// without support included.
struct Method {
  std::string_view name;
  bool (*fits)(const Params& params);
  Decision (*answer)(const tools::ToolServer& server, Params& params);
  bool before_serving;  // answered before the handshake has completed, too
};

// Of these rows only ping is answered by dispatch_before_serving; every other, initialize
// included, is refused there as not initialized.
constexpr Method kMethods[] = {
    {"initialize", is_initialize_params,
     [](const tools::ToolServer& server, Params&) -> Decision { return server.get_info(); }, false},
    {"ping", optional_object,
     [](const tools::ToolServer&, Params&) -> Decision { return wire::AnswerJson::object(); },
     true},
    {"tools/list", is_paged_list_params,
     [](const tools::ToolServer& server, Params&) -> Decision { return server.list_tools(); },
     false},
    {"tools/call", is_tool_call_params,
     [](const tools::ToolServer&, Params& params) -> Decision { return tool_call_of(*params); },
     false},
    {"completion/complete", is_completion_params,
     [](const tools::ToolServer&, Params&) -> Decision {
       // Any valid reference gets an empty list of suggested values.
       return wire::AnswerJson{{"completion", {{"values", wire::AnswerJson::array()}}}};
     },
     false},
    {"prompts/list", is_paged_list_params,
     [](const tools::ToolServer&, Params&) -> Decision { return empty_list("prompts"); }, false},
    {"resources/list", is_paged_list_params,
     [](const tools::ToolServer&, Params&) -> Decision { return empty_list("resources"); }, false},
    {"resources/templates/list", is_paged_list_params,
     [](const tools::ToolServer&, Params&) -> Decision { return empty_list("resourceTemplates"); },
     false},
};

// A linear scan over the eight rows; an unknown name gives null.
const Method* method_named(std::string_view name) {
  for (const Method& row : kMethods) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

// Requires protocolVersion as a string, capabilities as an object and clientInfo as an object with
// string name and version; further members are not checked.
bool is_initialize_params(const std::optional<json>& params) {
  if (!params || !params->is_object()) return false;
  auto client = params->find("clientInfo");
  return member_is(*params, "protocolVersion", &json::is_string) &&
         member_is(*params, "capabilities", &json::is_object) && client != params->end() &&
         client->is_object() && member_is(*client, "name", &json::is_string) &&
         member_is(*client, "version", &json::is_string);
}

std::string negotiated_version(std::string_view requested, std::string_view supported) {
  // Compares the strings byte by byte, so for versions of one fixed, zero-padded shape the older
  // one wins: an older request is kept, a newer one falls back to the supported version.
  return std::string(requested < supported ? requested : supported);
}

Decision dispatch(const tools::ToolServer& server, const std::string& method,
                  std::optional<json> params) {
  const Method* row = method_named(method);
  if (row == nullptr || !row->fits(params)) return not_offered(method);
  // The answer comes first because tools/call moves its arguments out of params; only then is what
  // remains passed to release_tree.
  Decision decision = row->answer(server, params);
  if (params) wire::release_tree(*params);
  return decision;
}

Decision dispatch_before_serving(const tools::ToolServer& server, const std::string& method,
                                 std::optional<json> params) {
  const Method* row = method_named(method);
  // Unknown names go on to dispatch as well, so they get method-not-found rather than
  // not-initialized.
  if (row == nullptr || row->before_serving) return dispatch(server, method, std::move(params));
  return wire::RpcError{wire::kInvalidRequest, std::string(kNotInitializedText)};
}

}  // namespace zorl::mcp
