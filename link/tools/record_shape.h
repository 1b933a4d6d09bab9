#pragma once
// The declared shape of a tool's arguments: one row per argument with its JSON name,
// presence, the member it fills and the description an agent reads. Arguments fill the
// request the tool sends (or a record nested in it) directly, as the command line's rows
// do. One table per record drives both the decoding of a call's arguments and the
// record's JSON Schema, so the two cannot drift apart.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/tools/argument_parsing.h"
#include "link/wire/tree_release.h"
#include "proto/decode.h"
#include "proto/member_traits.h"
#include "proto/record_table.h"
#include "proto/request.h"

namespace zorl::tools {

using proto::Presence;

// What a tool call's arguments decode into: the request the tool sends to the TUI, and
// the SLK token that travels beside it.
template <class Sent>
struct Outgoing {
  Sent request;
  std::optional<std::string> slk;
};

// The argument that carries the SLK token; a tool that takes it sends with it.
inline constexpr std::string_view kSlkArgument = "slk";

class SchemaDefinitions;

template <class Record>
struct MemberShape {
  std::string_view name;
  Presence presence = Presence::Required;
  std::string_view description;  // empty: none
  // Takes the member's value over from the argument.
  bool (*decode)(nlohmann::json& value, Record& out, std::string& error) = nullptr;
  // Gives an absent member its value; null where the record's fresh value stands.
  void (*absent)(Record& out) = nullptr;
  nlohmann::json (*schema)(SchemaDefinitions& definitions) =
      nullptr;                                  // before the nullable rewriting
  nlohmann::json (*default_value)() = nullptr;  // for a defaulted member
};

template <class Record>
struct RecordShape {
  std::string_view name;         // "title" at the root, key under "$defs", "struct <name>"
  std::string_view description;  // type-level; empty: none
  std::span<const MemberShape<Record>> members;

  constexpr bool has_member(std::string_view member) const {
    for (const MemberShape<Record>& m : members) {
      if (m.name == member) return true;
    }
    return false;
  }
};

// The shape of a protocol record nested in arguments (a transaction filter, an SLK
// constraint), declared with the tools beside their rows.
template <class R>
struct ShapeOf;
template <>
struct ShapeOf<proto::TxFilter> {
  static RecordShape<proto::TxFilter> get();
};
template <>
struct ShapeOf<proto::TokenConstraintInput> {
  static RecordShape<proto::TokenConstraintInput> get();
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

template <class T>
inline constexpr bool kIsStringMap = false;
template <class T>
inline constexpr bool kIsStringMap<std::unordered_map<std::string, T>> = true;

template <class R>
bool decode_record(const RecordShape<R>& shape, nlohmann::json& value, R& out, std::string& error);

// Any member type: texts, flags and integers by their own decoders; an optional value
// (null leaves it empty), a list, a map keyed by text, or a shaped record.
template <class T>
bool decode_value(nlohmann::json& value, T& out, std::string& error) {
  if constexpr (proto::kIsOptional<T>) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    return decode_value(value, out.emplace(), error);
  } else if constexpr (ShapedRecord<T>) {
    return decode_record(ShapeOf<T>::get(), value, out, error);
  } else if constexpr (proto::kIsVector<T>) {
    auto* elements = value.get_ptr<nlohmann::json::array_t*>();
    if (elements == nullptr) {
      error = invalid_argument_type(value, "a sequence");
      return false;
    }
    out.clear();
    out.reserve(elements->size());
    for (nlohmann::json& element : *elements) {
      if (!decode_value(element, out.emplace_back(), error)) return false;
    }
    return true;
  } else if constexpr (kIsStringMap<T>) {
    auto* entries = value.get_ptr<nlohmann::json::object_t*>();
    if (entries == nullptr) {
      error = invalid_argument_type(value, "a map");
      return false;
    }
    out.clear();
    for (auto& [key, element] : *entries) {
      if (!decode_value(element, out[key], error)) return false;
    }
    return true;
  } else {
    return decode_argument(value, out, error);
  }
}

// The most members a record may declare: decoding marks the given ones in 32 bits.
inline constexpr std::size_t kMostMembers = 32;

// A record from an object (members walked in ascending byte order of their names, the
// order the object keeps; unknown names skipped whatever their value; the first failing
// value ends the decoding; then the first required member missing, in declaration order,
// fails) or from an array (element i is member i; defaulted members may be left out at the
// end, others need their element, null standing for an absent optional one); any other
// value fails as "struct <name>".
template <class R>
bool decode_record(const RecordShape<R>& shape, nlohmann::json& value, R& out, std::string& error) {
  const auto members = shape.members;
  if (auto* object = value.get_ptr<nlohmann::json::object_t*>()) {
    std::uint32_t seen = 0;  // bit i: member i was given
    for (auto& [name, member_value] : *object) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].name != name) continue;
        seen |= std::uint32_t{1} << i;
        if (!members[i].decode(member_value, out, error)) return false;
        break;
      }
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if ((seen & (std::uint32_t{1} << i)) != 0) continue;
      if (members[i].presence == Presence::Required) {
        error = proto::missing_field(members[i].name);
        return false;
      }
      if (members[i].absent != nullptr) members[i].absent(out);
    }
    return true;
  }
  const std::string description = "struct " + std::string(shape.name);
  if (auto* elements = value.get_ptr<nlohmann::json::array_t*>()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i < elements->size()) {
        if (!members[i].decode((*elements)[i], out, error)) return false;
      } else if (members[i].presence == Presence::Defaulted) {
        if (members[i].absent != nullptr) members[i].absent(out);
      } else {
        error = proto::invalid_length(i, proto::with_elements(description, members.size()));
        return false;
      }
    }
    if (elements->size() > members.size()) {
      error = proto::array_excess(elements->size(), members.size(),
                                  proto::ArrayExcess::FewerElementsInArray);
      return false;
    }
    return true;
  }
  error = invalid_argument_type(value, description);
  return false;
}

// The arguments of a call decoded by the tool's shape. Absent or null arguments count as
// the empty object. Only one reason is ever given: the first failing member, else the
// first missing required one.
template <class R>
std::variant<R, wire::RpcError> parse_tool_arguments(const RecordShape<R>& shape,
                                                     std::optional<nlohmann::json> arguments) {
  nlohmann::json value =
      arguments && !arguments->is_null() ? std::move(*arguments) : nlohmann::json::object();
  R out{};
  std::string reason;
  const bool decoded = decode_record(shape, value, out, reason);
  wire::release_tree(value);
  if (!decoded) return argument_error(reason);
  return out;
}

// ---- Declaring members ------------------------------------------------------------------

template <class S, class Variant>
inline constexpr bool kIsAlternative = false;
template <class S, class... A>
inline constexpr bool kIsAlternative<S, std::variant<A...>> = (std::is_same_v<S, A> || ...);

// The record an argument fills a member of: the outgoing call where the member is the
// request's, else the member's own record (a nested one, or the call itself for the SLK).
template <auto member>
using Holder = std::conditional_t<
    kIsAlternative<typename proto::MemberOf<member>::Record, proto::McpRequest::Value>,
    Outgoing<typename proto::MemberOf<member>::Record>, typename proto::MemberOf<member>::Record>;

template <auto member>
auto& reach(Holder<member>& holder) {
  if constexpr (std::is_same_v<Holder<member>, typename proto::MemberOf<member>::Record>) {
    return holder.*member;
  } else {
    return holder.request.*member;
  }
}

template <auto member>
bool decode_member(nlohmann::json& value, Holder<member>& holder, std::string& error) {
  return decode_value(value, reach<member>(holder), error);
}

template <auto member, class Schema>
constexpr MemberShape<Holder<member>> member_shape(std::string_view name, Presence presence,
                                                   std::string_view description) {
  MemberShape<Holder<member>> shape;
  shape.name = name;
  shape.presence = presence;
  shape.description = description;
  shape.decode = &decode_member<member>;
  shape.schema = &SchemaForm<Schema>::schema;
  if constexpr (requires { SchemaForm<Schema>::default_value(); }) {
    shape.default_value = &SchemaForm<Schema>::default_value;
  }
  return shape;
}

// A member that must be given.
template <auto member>
constexpr auto required_member(std::string_view name, std::string_view description = {}) {
  using Type = typename proto::MemberOf<member>::Type;
  static_assert(!proto::kIsOptional<Type>, "a required member can always hold its value");
  return member_shape<member, Type>(name, Presence::Required, description);
}

// A std::optional member: absent or null stays absent.
template <auto member>
constexpr auto optional_member(std::string_view name, std::string_view description = {}) {
  using Type = typename proto::MemberOf<member>::Type;
  static_assert(proto::kIsOptional<Type>, "an optional member must be able to stay empty");
  return member_shape<member, Type>(name, Presence::Optional, description);
}

// A member that takes its type's empty value (false, [], {}) when absent, as a fresh
// record holds it.
template <auto member>
requires requires { SchemaForm<typename proto::MemberOf<member>::Type>::default_value(); }
constexpr auto defaulted_member(std::string_view name, std::string_view description = {}) {
  using Type = typename proto::MemberOf<member>::Type;
  return member_shape<member, Type>(name, Presence::Defaulted, description);
}

template <auto member, const std::string_view& fallback>
bool decode_or_fallback(nlohmann::json& value, Holder<member>& holder, std::string& error) {
  if (value.is_null()) {
    reach<member>(holder) = fallback;
    return true;
  }
  return decode_member<member>(value, holder, error);
}

template <auto member, const std::string_view& fallback>
void put_fallback(Holder<member>& holder) {
  reach<member>(holder) = fallback;
}

// A text the request always carries that the agent may leave out (absent or null): the
// tool puts `fallback` in its place. The agent sees an optional text; the fallback is the
// tool's own choice, not a published default.
template <auto member, const std::string_view& fallback>
constexpr auto optional_member_or(std::string_view name, std::string_view description = {}) {
  static_assert(std::is_same_v<typename proto::MemberOf<member>::Type, std::string>);
  auto shape =
      member_shape<member, std::optional<std::string>>(name, Presence::Optional, description);
  shape.decode = &decode_or_fallback<member, fallback>;
  shape.absent = &put_fallback<member, fallback>;
  return shape;
}

// The SLK token of a tool that sends with one.
template <class Sent>
constexpr auto slk_member(std::string_view description) {
  return optional_member<&Outgoing<Sent>::slk>(kSlkArgument, description);
}

// ---- Describing a whole record ----------------------------------------------------------

// The record's own schema: "type" "object", one property per member (the JSON object
// keeps them sorted by name), "required" in declaration order, the type's description.
template <class R>
nlohmann::json record_schema(const RecordShape<R>& shape, SchemaDefinitions& definitions) {
  nlohmann::json schema = {{"type", "object"}};
  for (const MemberShape<R>& m : shape.members) {
    nlohmann::json property = m.schema(definitions);
    if (!m.description.empty()) property["description"] = m.description;
    if (m.presence == Presence::Defaulted) property["default"] = m.default_value();
    schema["properties"][std::string(m.name)] = std::move(property);
    if (m.presence == Presence::Required) schema["required"].push_back(m.name);
  }
  if (!shape.description.empty()) schema["description"] = shape.description;
  return schema;
}

template <ShapedRecord R>
nlohmann::json SchemaDefinitions::reference() {
  const RecordShape<R> shape = ShapeOf<R>::get();
  const std::string name(shape.name);
  if (!definitions_.contains(name)) {
    definitions_[name] = nullptr;  // reserved first, so that a record naming itself ends
    definitions_[name] = record_schema(shape, *this);
  }
  return {{"$ref", "#/$defs/" + name}};
}

}  // namespace zorl::tools
