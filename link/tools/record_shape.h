#pragma once
// The declared shape of a tool input record: its members in declaration order, each with
// its JSON name, presence, decoder and the description an agent reads. One table per
// record drives both the decoding of tool arguments (through the protocol layer's record
// walkers) and the record's JSON Schema, so the two cannot drift apart.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "proto/member_traits.h"
#include "proto/record_table.h"

namespace zorl::tools {

using proto::Presence;

class SchemaDefinitions;

template <class Record>
struct MemberShape {
  proto::Field<Record> field;                                // name, presence and decoder
  std::string_view description;                              // empty: none
  nlohmann::json (*schema)(SchemaDefinitions& definitions);  // before the nullable rewriting
  nlohmann::json (*default_value)();                         // for a defaulted member
};

template <class Record>
struct RecordShape {
  std::string_view name;         // "title" at the root, key under "$defs", "struct <name>"
  std::string_view description;  // type-level; empty: none
  std::span<const MemberShape<Record>> members;
};

// A record of this layer declares `static RecordShape<R> shape()`.
template <class R>
concept ToolRecord = requires {
  { R::shape() } -> std::same_as<RecordShape<R>>;
};

// Where a record's shape is found: a record of this layer gives it itself; a record of
// another layer gets a specialization with a static `get()`.
template <class R>
struct ShapeOf;
template <ToolRecord R>
struct ShapeOf<R> {
  static RecordShape<R> get() { return R::shape(); }
};

template <class R>
concept ShapedRecord = requires {
  { ShapeOf<R>::get() } -> std::same_as<RecordShape<R>>;
};

// Collects the definitions of the named records that one document refers to.
class SchemaDefinitions {
 public:
  template <ShapedRecord R>
  nlohmann::json reference();

  bool empty() const { return definitions_.empty(); }
  nlohmann::json take() { return std::move(definitions_); }

 private:
  nlohmann::json definitions_ = nlohmann::json::object();
};

// ---- The schema form of a member's value type -------------------------------------------

template <class T>
struct SchemaForm;

template <>
struct SchemaForm<std::string> {
  static nlohmann::json schema(SchemaDefinitions&) { return {{"type", "string"}}; }
};
template <>
struct SchemaForm<bool> {
  static nlohmann::json schema(SchemaDefinitions&) { return {{"type", "boolean"}}; }
  static nlohmann::json default_value() { return false; }
};
template <>
struct SchemaForm<std::uint16_t> {
  static nlohmann::json schema(SchemaDefinitions&) {
    return {{"type", "integer"}, {"format", "uint16"}, {"minimum", 0}, {"maximum", 65535}};
  }
};
template <>
struct SchemaForm<std::uint32_t> {
  static nlohmann::json schema(SchemaDefinitions&) {
    return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}};
  }
};
template <>
struct SchemaForm<std::uint64_t> {
  static nlohmann::json schema(SchemaDefinitions&) {
    return {{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}};
  }
};
template <>
struct SchemaForm<std::int64_t> {
  static nlohmann::json schema(SchemaDefinitions&) {
    return {{"type", "integer"}, {"format", "int64"}};
  }
};
template <class T>
struct SchemaForm<std::vector<T>> {
  static nlohmann::json schema(SchemaDefinitions& definitions) {
    return {{"type", "array"}, {"items", SchemaForm<T>::schema(definitions)}};
  }
  static nlohmann::json default_value() { return nlohmann::json::array(); }
};
template <class T>
struct SchemaForm<std::unordered_map<std::string, T>> {
  static nlohmann::json schema(SchemaDefinitions& definitions) {
    return {{"type", "object"}, {"additionalProperties", SchemaForm<T>::schema(definitions)}};
  }
  static nlohmann::json default_value() { return nlohmann::json::object(); }
};
// An optional value admits null beside its inner form.
template <class T>
struct SchemaForm<std::optional<T>> {
  static nlohmann::json schema(SchemaDefinitions& definitions) {
    nlohmann::json inner = SchemaForm<T>::schema(definitions);
    if (inner.contains("$ref")) return {{"anyOf", {std::move(inner), {{"type", "null"}}}}};
    // Moved out first: clang 14 never frees the old value when the member is both read
    // and assigned in one braced assignment.
    nlohmann::json type = std::move(inner["type"]);
    inner["type"] = nlohmann::json::array({std::move(type), "null"});
    return inner;
  }
};
// A named record is always referred to, its definition kept under "$defs".
template <ShapedRecord R>
struct SchemaForm<R> {
  static nlohmann::json schema(SchemaDefinitions& definitions) {
    return definitions.reference<R>();
  }
};

// ---- Decoding by a shape -----------------------------------------------------------------

// The decoding entries of a record's members, in declaration order.
template <ShapedRecord R>
std::span<const proto::Field<R>> shape_fields() {
  static const std::vector<proto::Field<R>> table = [] {
    std::vector<proto::Field<R>> fields;
    for (const auto& m : ShapeOf<R>::get().members) fields.push_back(m.field);
    return fields;
  }();
  return table;
}

// A member holding a shaped record (or an optional one) decodes by the record's shape, so
// that a record of another layer reused as an argument has its messages name the type as
// the schema does ("struct TxFilterInput").
template <class T>
inline constexpr bool kShapedMember = ShapedRecord<T>;
template <class T>
inline constexpr bool kShapedMember<std::optional<T>> = ShapedRecord<T>;

template <ShapedRecord R>
bool decode_shaped(const json::Value& v, R& out, proto::ArrayExcess excess, std::string& error) {
  return proto::decode_record_as<R>(ShapeOf<R>::get().name, shape_fields<R>(), v, out, excess,
                                    error);
}

// Null leaves an optional record empty; a failed decoding discards the whole input.
template <ShapedRecord R>
bool decode_shaped(const json::Value& v, std::optional<R>& out, proto::ArrayExcess excess,
                   std::string& error) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  return decode_shaped(v, out.emplace(), excess, error);
}

template <auto Pointer, class Record>
bool decode_shaped_member(const json::Value& v, Record& out, proto::ArrayExcess excess,
                          std::string& error) {
  return decode_shaped(v, out.*Pointer, excess, error);
}

// ---- Declaring members ------------------------------------------------------------------

template <auto Pointer>
constexpr MemberShape<typename proto::MemberOf<Pointer>::Record> member(
    std::string_view name, Presence presence, std::string_view description) {
  using Type = typename proto::MemberOf<Pointer>::Type;
  nlohmann::json (*default_value)() = nullptr;
  if constexpr (requires { SchemaForm<Type>::default_value(); }) {
    default_value = &SchemaForm<Type>::default_value;
  }
  proto::Field<typename proto::MemberOf<Pointer>::Record> field =
      proto::field<Pointer>(name, presence);
  if constexpr (kShapedMember<Type>) {
    field.decode = &decode_shaped_member<Pointer, typename proto::MemberOf<Pointer>::Record>;
  }
  return {field, description, &SchemaForm<Type>::schema, default_value};
}

// A member that must be given.
template <auto Pointer>
constexpr auto required_member(std::string_view name, std::string_view description = {}) {
  return member<Pointer>(name, Presence::Required, description);
}

// A std::optional member: absent or null stays absent.
template <auto Pointer>
constexpr auto optional_member(std::string_view name, std::string_view description = {}) {
  return member<Pointer>(name, Presence::Optional, description);
}

// A member that takes its type's empty value (false, [], {}) when absent.
template <auto Pointer>
requires requires { SchemaForm<typename proto::MemberOf<Pointer>::Type>::default_value(); }
constexpr auto defaulted_member(std::string_view name, std::string_view description = {}) {
  return member<Pointer>(name, Presence::Defaulted, description);
}

// ---- Describing a whole record ----------------------------------------------------------

// The record's own schema: "type" "object", one property per member (the JSON object
// keeps them sorted by name), "required" in declaration order, the type's description.
template <ShapedRecord R>
nlohmann::json record_schema(SchemaDefinitions& definitions) {
  const RecordShape<R> shape = ShapeOf<R>::get();
  nlohmann::json schema = {{"type", "object"}};
  for (const MemberShape<R>& m : shape.members) {
    nlohmann::json property = m.schema(definitions);
    if (!m.description.empty()) property["description"] = m.description;
    if (m.field.presence == Presence::Defaulted) property["default"] = m.default_value();
    schema["properties"][std::string(m.field.name)] = std::move(property);
    if (m.field.presence == Presence::Required) schema["required"].push_back(m.field.name);
  }
  if (!shape.description.empty()) schema["description"] = shape.description;
  return schema;
}

template <ShapedRecord R>
nlohmann::json SchemaDefinitions::reference() {
  const std::string name(ShapeOf<R>::get().name);
  if (!definitions_.contains(name)) {
    definitions_[name] = nullptr;  // reserved first, so that a record naming itself ends
    definitions_[name] = record_schema<R>(*this);
  }
  return {{"$ref", "#/$defs/" + name}};
}

}  // namespace zorl::tools
