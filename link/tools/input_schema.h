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
template <ShapedRecord Input>
nlohmann::json build_input_schema() {
  SchemaDefinitions definitions;
  nlohmann::json document = record_schema<Input>(definitions);
  document["title"] = ShapeOf<Input>::get().name;
  document["$schema"] = kSchemaDialect;
  if (!definitions.empty()) document["$defs"] = definitions.take();
  rewrite_nullable(document);
  return document;
}

// The document of `Input`, built on first use and shared, read-only, afterwards (the
// first use initializes it under the language's thread-safe static initialization).
template <ShapedRecord Input>
const nlohmann::json& input_schema() {
  static const nlohmann::json document = build_input_schema<Input>();
  return document;
}

}  // namespace zorl::tools
