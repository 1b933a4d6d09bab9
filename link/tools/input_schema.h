#pragma once
// The JSON Schema document that "tools/list" publishes for a tool's input type.

#include <string_view>

#include <nlohmann/json.hpp>

#include "link/tools/record_shape.h"

namespace zorl::tools {

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// Admitting null is written as "nullable": true, never as a "null" type: applied to every
// schema object of `document`, definitions and nested schemas included.
void rewrite_nullable(nlohmann::json& document);

// The root document of a record: its own schema with "title", "$schema", the definitions of
// the records it refers to under "$defs", after the nullable rewriting.
template <class R>
nlohmann::json build_input_schema(const RecordShape<R>& shape) {
  SchemaDefinitions definitions;
  nlohmann::json document = record_schema(shape, definitions);
  document["title"] = shape.name;
  document["$schema"] = kSchemaDialect;
  if (!definitions.empty()) document["$defs"] = definitions.take();
  rewrite_nullable(document);
  return document;
}

}  // namespace zorl::tools
