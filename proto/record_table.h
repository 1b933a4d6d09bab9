#pragma once
// Records described as tables of members, and the one set of walkers that decode, write
// and show any record from its table: object form, array form, JSON (compact or pretty),
// the one-line debug text, and the edit of every text the record holds.
//
// A record type T is described by specialising RecordTable:
//
//   template <> struct RecordTable<WalletInfo> {
//     static constexpr std::string_view name = "WalletInfo";
//     static std::span<const Field<WalletInfo>> fields();
//   };
//
//   std::span<const Field<WalletInfo>> RecordTable<WalletInfo>::fields() {
//     static constexpr Field<WalletInfo> table[] = {
//         field<&WalletInfo::id>("id"),
//         ...
//     };
//     return table;
//   }
//
// `name` is the type name of the debug text ("WalletInfo { ... }") and of the messages
// ("struct WalletInfo", "struct WalletInfo with 5 elements"). The members are listed in
// declaration order, which is the order of the array form, of the JSON and of the debug
// text.
//
// Member types handled: std::string, bool, std::uint8_t/16/32/64, std::int64_t,
// std::optional<T>, std::vector<T>, std::unordered_map<std::string, T>, any type with a
// RecordTable, and any type with the four hooks found by argument-dependent lookup:
//   bool decode(const json::Value&, T&, std::string& error);
//   void write_json(JsonWriter&, const T&);
//   void debug_fmt(std::string&, const T&);
//   void edit_texts(T&, TextEdit edit);  // hands each text the value holds to `edit`

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "proto/decode.h"
#include "proto/json_value.h"
#include "proto/json_writer.h"
#include "proto/member_traits.h"
#include "proto/text.h"
#include "proto/text_edit.h"

namespace zorl::proto {

// required: must be present (null refused unless the type is optional);
// optional: absent or null gives nothing;
// defaulted: absent gives the type's empty value (false, 0, empty list or map); null is
// refused. In the array form a defaulted member may be left out at the end, while
// required and optional members each need their element.
enum class Presence { Required, Optional, Defaulted };

template <class Record>
struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
  // An optional member holding nothing is left out of the JSON instead of written null.
  bool omit_when_absent = false;

  bool (*decode)(const json::Value& value, Record& out, ArrayExcess excess,
                 std::string& error) = nullptr;
  // Gives the member its value when absent (nothing, or the default).
  void (*set_absent)(Record& out) = nullptr;
  // True for an optional member holding nothing.
  bool (*is_absent)(const Record& in) = nullptr;
  void (*write)(JsonWriter& writer, const Record& in) = nullptr;
  void (*debug)(std::string& out, const Record& in) = nullptr;
  // Hands every text the member holds, however deep, to `edit`.
  void (*edit)(Record& in, TextEdit edit) = nullptr;
};

template <class T>
struct RecordTable {};

// The table of `Owner::Variant`, one alternative of a tagged enum: the tag that
// selects it on the wire, then its members in declaration order. Inside the
// list R names the variant, so ZORL_FIELD(member) is the entry of one of its
// members under its own name.
#define ZORL_FIELD(member) field<&R::member>(#member)
#define ZORL_VARIANT_TABLE(Owner, Variant, Tag, ...)         \
  template <>                                                \
  struct RecordTable<Owner::Variant> {                       \
    static constexpr std::string_view name = #Variant;       \
    static constexpr std::string_view tag = Tag;             \
    static std::span<const Field<Owner::Variant>> fields() { \
      using R = Owner::Variant;                              \
      static constexpr Field<R> table[] = {__VA_ARGS__};     \
      return table;                                          \
    }                                                        \
  };

template <class T>
concept TabledRecord = requires {
  { RecordTable<T>::name } -> std::convertible_to<std::string_view>;
  RecordTable<T>::fields();
};

// The tags of a tagged enum's alternatives, in the order of its std::variant,
// each read from the alternative's own table.
template <class Variant>
struct VariantTags;
template <class... V>
struct VariantTags<std::variant<V...>> {
  static constexpr std::array<std::string_view, sizeof...(V)> all = {RecordTable<V>::tag...};
};

template <class... V>
std::string_view tag_of(const std::variant<V...>& value) {
  return VariantTags<std::variant<V...>>::all[value.index()];
}

// The position of the alternative tagged `text`, else "unknown variant" listing
// them all.
template <class Variant>
bool find_tag(std::string_view text, std::size_t& index, std::string& error) {
  const auto& tags = VariantTags<Variant>::all;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == text) {
      index = i;
      return true;
    }
  }
  error = unknown_variant(text, std::vector<std::string_view>(tags.begin(), tags.end()));
  return false;
}

// ---------------------------------------------------------------------------------
// Values of any supported member type.

template <class T>
bool decode_value(const json::Value& v, T& out, ArrayExcess excess, std::string& error);
template <class T>
void write_value(JsonWriter& writer, const T& value);
template <class T>
void debug_value(std::string& out, const T& value);
template <class T>
void edit_value(T& value, TextEdit edit);

template <TabledRecord R>
bool decode_record(const json::Value& v, R& out, ArrayExcess excess, std::string& error);
template <TabledRecord R>
void write_record(JsonWriter& writer, const R& record);
template <TabledRecord R>
void debug_record(std::string& out, const R& record);
template <TabledRecord R>
void edit_record(R& record, TextEdit edit);

namespace detail {

template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::unordered_map<std::string, T>> : std::true_type {};

}  // namespace detail

template <class T>
bool decode_value(const json::Value& v, T& out, ArrayExcess excess, std::string& error) {
  if constexpr (kIsOptional<T>) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    typename T::value_type inner{};
    if (!decode_value(v, inner, excess, error)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (TabledRecord<T>) {
    return decode_record(v, out, excess, error);
  } else if constexpr (kIsVector<T>) {
    const json::Array* array = v.as_array();
    if (array == nullptr) {
      error = invalid_type(v, "a sequence");
      return false;
    }
    T result;
    result.reserve(array->size());
    for (const json::Value& element : *array) {
      typename T::value_type item{};
      if (!decode_value(element, item, excess, error)) return false;
      result.push_back(std::move(item));
    }
    out = std::move(result);
    return true;
  } else if constexpr (detail::IsStringMap<T>::value) {
    const json::Object* object = v.as_object();
    if (object == nullptr) {
      error = invalid_type(v, "a map");
      return false;
    }
    T result;
    for (const auto& [key, element] : *object) {
      typename T::mapped_type item{};
      if (!decode_value(element, item, excess, error)) return false;
      result.insert_or_assign(key, std::move(item));  // a later entry replaces an earlier
    }
    out = std::move(result);
    return true;
  } else {
    return decode(v, out, error);
  }
}

template <class T>
void write_value(JsonWriter& writer, const T& value) {
  if constexpr (kIsOptional<T>) {
    if (value) {
      write_value(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (TabledRecord<T>) {
    write_record(writer, value);
  } else if constexpr (kIsVector<T>) {
    writer.begin_array();
    for (const auto& element : value) write_value(writer, element);
    writer.end_array();
  } else if constexpr (detail::IsStringMap<T>::value) {
    writer.begin_object();
    for (const auto& [key, element] : value) {
      writer.key(key);
      write_value(writer, element);
    }
    writer.end_object();
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    writer.number(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    writer.number(static_cast<std::int64_t>(value));
  } else {
    write_json(writer, value);
  }
}

template <class T>
void debug_value(std::string& out, const T& value) {
  if constexpr (kIsOptional<T>) {
    if (value) {
      out += "Some(";
      debug_value(out, *value);
      out += ')';
    } else {
      out += "None";
    }
  } else if constexpr (TabledRecord<T>) {
    debug_record(out, value);
  } else if constexpr (kIsVector<T>) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      debug_value(out, element);
    }
    out += ']';
  } else if constexpr (detail::IsStringMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, element] : value) {
      if (!first) out += ", ";
      first = false;
      append_debug_quote(out, key);
      out += ": ";
      debug_value(out, element);
    }
    out += '}';
  } else if constexpr (std::is_same_v<T, std::string>) {
    append_debug_quote(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else {
    debug_fmt(out, value);
  }
}

// Texts are edited; numbers and flags are not texts. The keys of a map are texts too (a
// mint's address, say): an edit that is one to one, as the command line's escaping is,
// keeps every key apart, while one that made two keys equal would leave one entry.
template <class T>
void edit_value(T& value, TextEdit edit) {
  if constexpr (kIsOptional<T>) {
    if (value) edit_value(*value, edit);
  } else if constexpr (TabledRecord<T>) {
    edit_record(value, edit);
  } else if constexpr (kIsVector<T>) {
    for (auto& element : value) edit_value(element, edit);
  } else if constexpr (detail::IsStringMap<T>::value) {
    T edited;
    edited.reserve(value.size());
    for (auto& [key, element] : value) {
      std::string edited_key = key;
      edit(edited_key);
      edit_value(element, edit);
      edited.insert_or_assign(std::move(edited_key), std::move(element));
    }
    value = std::move(edited);
  } else if constexpr (std::is_same_v<T, std::string>) {
    edit(value);
  } else if constexpr (!std::is_integral_v<T>) {  // flags and numbers are not texts
    edit_texts(value, edit);
  }
}

// ---------------------------------------------------------------------------------
// Table entries.

namespace detail {

template <auto Member>
bool decode_member(const json::Value& v, typename MemberOf<Member>::Record& out, ArrayExcess excess,
                   std::string& error) {
  return decode_value(v, out.*Member, excess, error);
}

template <auto Member>
void reset_member(typename MemberOf<Member>::Record& out) {
  out.*Member = typename MemberOf<Member>::Type{};
}

template <auto Member>
bool member_absent(const typename MemberOf<Member>::Record& in) {
  if constexpr (kIsOptional<typename MemberOf<Member>::Type>) {
    return !(in.*Member).has_value();
  } else {
    return false;
  }
}

template <auto Member>
void write_member(JsonWriter& writer, const typename MemberOf<Member>::Record& in) {
  write_value(writer, in.*Member);
}

template <auto Member>
void debug_member(std::string& out, const typename MemberOf<Member>::Record& in) {
  debug_value(out, in.*Member);
}

template <auto Member>
void edit_member(typename MemberOf<Member>::Record& in, TextEdit edit) {
  edit_value(in.*Member, edit);
}

}  // namespace detail

// The table entry of one member. Optional members (std::optional) default to
// Presence::Optional, all others to Presence::Required.
template <auto Member>
constexpr Field<typename MemberOf<Member>::Record> field(
    std::string_view name, Presence presence = kIsOptional<typename MemberOf<Member>::Type>
                                                   ? Presence::Optional
                                                   : Presence::Required) {
  Field<typename MemberOf<Member>::Record> f;
  f.name = name;
  f.presence = presence;
  f.decode = &detail::decode_member<Member>;
  f.set_absent = &detail::reset_member<Member>;
  f.is_absent = &detail::member_absent<Member>;
  f.write = &detail::write_member<Member>;
  f.debug = &detail::debug_member<Member>;
  f.edit = &detail::edit_member<Member>;
  return f;
}

// The same entry, left out of the JSON when it holds nothing.
template <class Record>
constexpr Field<Record> omitted_when_absent(Field<Record> f) {
  f.omit_when_absent = true;
  return f;
}

// ---------------------------------------------------------------------------------
// Walkers.

// Object form: members in the given order; unknown names are skipped whatever their
// value; a known name seen twice fails ("duplicate field"); the first failing value ends
// the decoding; then the first required member missing (in declaration order) fails.
template <class R>
bool decode_object_form(std::span<const Field<R>> fields, const json::Object& object, R& out,
                        ArrayExcess excess, std::string& error) {
  // Which members came: on the stack for every table there is (the longest has some
  // twenty members), from the heap beyond that.
  std::array<bool, 32> seen_here{};
  std::unique_ptr<bool[]> seen_beyond;
  bool* seen = seen_here.data();
  if (fields.size() > seen_here.size()) {
    seen_beyond = std::make_unique<bool[]>(fields.size());
    seen = seen_beyond.get();
  }
  for (const auto& [name, value] : object) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != name) continue;
      if (seen[i]) {
        error = duplicate_field(name);
        return false;
      }
      seen[i] = true;
      if (!fields[i].decode(value, out, excess, error)) return false;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    if (fields[i].presence == Presence::Required) {
      error = missing_field(fields[i].name);
      return false;
    }
    fields[i].set_absent(out);
  }
  return true;
}

// Array form: element i is member i. When the elements run out, defaulted members take
// their default and the first other member fails with "invalid length {its position},
// expected {expected_length}"; elements left over fail after all members were decoded.
template <class R>
bool decode_array_form(std::span<const Field<R>> fields, std::span<const json::Value> elements,
                       R& out, ArrayExcess excess, std::string_view expected_length,
                       std::string& error) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < elements.size()) {
      if (!fields[i].decode(elements[i], out, excess, error)) return false;
    } else if (fields[i].presence == Presence::Defaulted) {
      fields[i].set_absent(out);
    } else {
      error = invalid_length(i, expected_length);
      return false;
    }
  }
  if (elements.size() > fields.size()) {
    error = array_excess(elements.size(), fields.size(), excess);
    return false;
  }
  return true;
}

// A record from any JSON value by the given name and members: an object or an array,
// else "invalid type: ..., expected struct Name". Another layer that shows a record of
// this one under a name of its own decodes it through here.
template <class R>
bool decode_record_as(std::string_view name, std::span<const Field<R>> fields, const json::Value& v,
                      R& out, ArrayExcess excess, std::string& error) {
  if (const json::Object* object = v.as_object()) {
    return decode_object_form<R>(fields, *object, out, excess, error);
  }
  const std::string description = "struct " + std::string(name);
  if (const json::Array* array = v.as_array()) {
    return decode_array_form<R>(fields, *array, out, excess,
                                with_elements(description, fields.size()), error);
  }
  error = invalid_type(v, description);
  return false;
}

// A record from any JSON value by its own table.
template <TabledRecord R>
bool decode_record(const json::Value& v, R& out, ArrayExcess excess, std::string& error) {
  return decode_record_as<R>(RecordTable<R>::name, RecordTable<R>::fields(), v, out, excess, error);
}

namespace detail {

template <class Variant, std::size_t I>
bool decode_alternative_at(std::string_view owner, const json::Object* members,
                           std::span<const json::Value> elements, Variant& out,
                           std::string& error) {
  using V = std::variant_alternative_t<I, Variant>;
  V variant{};
  const auto fields = RecordTable<V>::fields();
  const bool ok =
      members != nullptr
          ? decode_object_form<V>(fields, *members, variant, ArrayExcess::InSequence, error)
          : decode_array_form<V>(fields, elements, variant, ArrayExcess::InSequence,
                                 with_elements("struct variant " + std::string(owner) +
                                                   "::" + std::string(RecordTable<V>::name),
                                               fields.size()),
                                 error);
  if (!ok) return false;
  out.template emplace<I>(std::move(variant));
  return true;
}

}  // namespace detail

// Alternative `index` of the tagged enum `owner`, from what came with its tag:
// the other members of an object (`members`), or else the elements after the
// tag in an array.
template <class Variant>
bool decode_alternative(std::size_t index, std::string_view owner, const json::Object* members,
                        std::span<const json::Value> elements, Variant& out, std::string& error) {
  using Decoder = bool (*)(std::string_view, const json::Object*, std::span<const json::Value>,
                           Variant&, std::string&);
  static constexpr auto decoders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Decoder, sizeof...(I)>{&detail::decode_alternative_at<Variant, I>...};
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>());
  return decoders[index](owner, members, elements, out, error);
}

// Writes the members of `record` into the object being written.
template <class R>
void write_members(std::span<const Field<R>> fields, JsonWriter& writer, const R& record) {
  for (const Field<R>& f : fields) {
    if (f.omit_when_absent && f.is_absent(record)) continue;
    writer.key(f.name);
    f.write(writer, record);
  }
}

template <TabledRecord R>
void write_record(JsonWriter& writer, const R& record) {
  writer.begin_object();
  write_members<R>(RecordTable<R>::fields(), writer, record);
  writer.end_object();
}

// "Name { a: 1, b: \"x\" }", or "Name" alone for a record without members.
template <class R>
void debug_members(std::string_view name, std::span<const Field<R>> fields, std::string& out,
                   const R& record) {
  out += name;
  if (fields.empty()) return;
  out += " { ";
  bool first = true;
  for (const Field<R>& f : fields) {
    if (!first) out += ", ";
    first = false;
    out += f.name;
    out += ": ";
    f.debug(out, record);
  }
  out += " }";
}

template <TabledRecord R>
void debug_record(std::string& out, const R& record) {
  debug_members<R>(RecordTable<R>::name, RecordTable<R>::fields(), out, record);
}

// Hands every text of the members to `edit`.
template <class R>
void edit_members(std::span<const Field<R>> fields, R& record, TextEdit edit) {
  for (const Field<R>& f : fields) f.edit(record, edit);
}

template <TabledRecord R>
void edit_record(R& record, TextEdit edit) {
  edit_members<R>(RecordTable<R>::fields(), record, edit);
}

// A tagged enum's JSON: an object whose first member, `tag_key`, holds the tag of the
// alternative held, followed by that alternative's members.
template <class... V>
void write_tagged(JsonWriter& writer, std::string_view tag_key, const std::variant<V...>& value) {
  writer.begin_object();
  writer.key(tag_key);
  writer.string(tag_of(value));
  std::visit(
      [&writer](const auto& alternative) {
        using A = std::decay_t<decltype(alternative)>;
        write_members<A>(RecordTable<A>::fields(), writer, alternative);
      },
      value);
  writer.end_object();
}

// A tagged enum's debug text: that of the alternative held, under its own name.
template <class... V>
void debug_tagged(std::string& out, const std::variant<V...>& value) {
  std::visit([&out](const auto& alternative) { debug_record(out, alternative); }, value);
}

// Hands every text of the alternative held to `edit`.
template <class... V>
void edit_tagged(std::variant<V...>& value, TextEdit edit) {
  std::visit([edit](auto& alternative) { edit_record(alternative, edit); }, value);
}

}  // namespace zorl::proto
