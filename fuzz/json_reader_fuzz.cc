// The JSON reader of TUI replies: any bytes are read without a fault; what it accepts
// nests less than the limit and reads back the same once written compactly; what it
// refuses carries a message and a position inside the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "proto/json_reader.h"
#include "proto/json_writer.h"

namespace {

using zorl::fuzz::check;

using namespace zorl;

// Writes `value` compactly; false when it holds a number the writer cannot write.
bool write(const json::Value& value, proto::JsonWriter& writer) {
  // Returns false at the first element that cannot be written, through every level of nesting,
  // leaving `written` partial; the caller then skips the round trip rather than compare half a
  // value.
  if (value.is_null()) {
    writer.null();
  } else if (const bool* b = value.as_bool()) {
    writer.boolean(*b);
  } else if (const std::uint64_t* u = value.as_u64()) {
    writer.number(*u);
  } else if (const std::int64_t* i = value.as_i64()) {
    writer.number(*i);
  } else if (const std::string* s = value.as_string()) {
    writer.string(*s);
  } else if (const json::Array* array = value.as_array()) {
    writer.begin_array();
    for (const auto& element : *array) {
      if (!write(element, writer)) return false;
    }
    writer.end_array();
  } else if (const json::Object* object = value.as_object()) {
    writer.begin_object();
    for (const auto& [name, member] : *object) {
      writer.key(name);
      if (!write(member, writer)) return false;
    }
    writer.end_object();
  } else {
    return false;  // a double
  }
  return true;
}

// The alternatives are compared first, so each branch below can dereference the other value's
// accessor without a null check. Object members are compared pairwise in order, so the same
// members in another order count as different.
bool same(const json::Value& a, const json::Value& b) {
  if (a.data.index() != b.data.index()) return false;
  if (const json::Array* x = a.as_array()) {
    const json::Array& y = *b.as_array();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!same((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (const json::Object* x = a.as_object()) {
    const json::Object& y = *b.as_object();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if ((*x)[i].first != y[i].first || !same((*x)[i].second, y[i].second)) return false;
    }
    return true;
  }
  if (const bool* x = a.as_bool()) return *x == *b.as_bool();
  if (const std::uint64_t* x = a.as_u64()) return *x == *b.as_u64();
  if (const std::int64_t* x = a.as_i64()) return *x == *b.as_i64();
  if (const double* x = a.as_double()) return *x == *b.as_double();
  if (const std::string* x = a.as_string()) return *x == *b.as_string();
  return a.is_null();
}

// Scalars count 0 and each array or object adds 1 over its deepest member: `[[1]]` gives 2, and an
// empty array or object gives 1.
int depth(const json::Value& value) {
  int deepest = 0;
  if (const json::Array* array = value.as_array()) {
    for (const auto& element : *array) deepest = std::max(deepest, depth(element));
    return deepest + 1;
  }
  if (const json::Object* object = value.as_object()) {
    for (const auto& member : *object) deepest = std::max(deepest, depth(member.second));
    return deepest + 1;
  }
  return 0;
}

// Succeeds only when both `read_value` and `finish` succeed; the `&&` means `finish` is never
// asked when the value itself fails. Whitespace before the value is skipped first.
bool read(std::string_view text, json::Value& value, json::SyntaxError& error) {
  json::Reader reader(text);
  reader.skip_whitespace();
  return reader.read_value(value, error) && reader.finish(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value value;
  json::SyntaxError error;
  if (!read(text, value, error)) {
    check(!error.message.empty());
    check(error.position.line >= 1);
    return 0;
  }
  // The bound is strict: a value nested exactly `kNestingLimit` deep fails.
  check(depth(value) < json::kNestingLimit);
  std::string written;
  proto::JsonWriter writer(written);
  // An accepted text holding a double ends the run here, without the round trip.
  if (!write(value, writer)) return 0;
  json::Value again;
  // The compact text must read back and match exactly, member order included.
  check(read(written, again, error));
  check(same(value, again));
  return 0;
}
