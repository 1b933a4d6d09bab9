/*
 * Rewrites every admission of null in a JSON Schema document into the "nullable": true form, in
 * place and recursively. rewrite_schema first edits one schema object's "type", then descends into
 * its subschemas by keyword. One keyword list holds a single subschema each; the other holds an
 * object or array of them, which rewrite_each visits element by element. Anything that is not an
 * object, such as a boolean schema, is left as it is. For example {"type": ["string", "null"]}
 * becomes {"type": "string", "nullable": true}.
 */
#include "link/tools/input_schema.h"

#include <algorithm>
#include <array>

namespace zorl::tools {

namespace {

// Keywords whose value is one subschema, and those whose value holds several (an object of
// named subschemas or an array of them).
constexpr std::array<std::string_view, 9> kSingleSubschema = {"not",
                                                              "if",
                                                              "then",
                                                              "else",
                                                              "contains",
                                                              "propertyNames",
                                                              "additionalProperties",
                                                              "additionalItems",
                                                              "items"};
constexpr std::array<std::string_view, 8> kSeveralSubschemas = {
    "properties", "patternProperties", "$defs", "definitions", "anyOf", "allOf",
    "oneOf",      "prefixItems"};

// Declared ahead because rewrite_each and rewrite_schema call each other.
void rewrite_schema(nlohmann::json& schema);

void rewrite_each(nlohmann::json& container) {
  if (container.is_object() || container.is_array()) {
    for (auto& element : container) rewrite_schema(element);
  }
}

void rewrite_schema(nlohmann::json& schema) {
  if (!schema.is_object()) return;
  auto type = schema.find("type");
  if (type != schema.end()) {
    const bool is_null = *type == "null";
    const bool array_with_null =
        type->is_array() && std::find(type->begin(), type->end(), "null") != type->end();
    if (is_null || array_with_null) {
      schema["nullable"] = true;
      type = schema.find("type");  // the insertion may have moved it
      nlohmann::json rest = nlohmann::json::array();
      if (type->is_array()) {
        for (const auto& name : *type) {
          if (name != "null") rest.push_back(name);
        }
      }
      // With null the only type, as in {"type": "null"}, the schema becomes {"nullable": true,
      // "const": null}; two or more remaining names stay an array.
      if (rest.empty()) {
        schema.erase(type);
        schema["const"] = nullptr;
      } else if (rest.size() == 1) {
        *type = rest[0];
      } else {
        *type = std::move(rest);
      }
    }
  }
  for (std::string_view keyword : kSingleSubschema) {
    auto sub = schema.find(keyword);
    if (sub == schema.end()) continue;
    // An array under "items" is a list of subschemas, one per position, not one subschema.
    if (keyword == "items" && sub->is_array()) {
      rewrite_each(*sub);
    } else {
      rewrite_schema(*sub);
    }
  }
  for (std::string_view keyword : kSeveralSubschemas) {
    auto sub = schema.find(keyword);
    if (sub != schema.end()) rewrite_each(*sub);
  }
}

}  // namespace

void rewrite_nullable(nlohmann::json& document) { rewrite_schema(document); }

}  // namespace zorl::tools
