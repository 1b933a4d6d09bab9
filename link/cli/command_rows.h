#pragma once
// How a row of the command table is written. An argument names the member it fills, and
// the member's type decides the argument's kind and whether it must be given; a command
// accepts only arguments that fill its own part of the command line. So a row that puts a
// value where it does not belong, or reads it at the wrong width, does not compile.
// Included only by the table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "link/cli/command_tree.h"
#include "link/cli/commands.h"
#include "proto/member_traits.h"
#include "proto/request.h"
#include "proto/response.h"

namespace zorl::cli::rows {

using Request = proto::McpRequest;
using Reply = proto::McpResponse;

using proto::kIsOptional;
using proto::kIsVector;

// What one value of a member is read into: the member's own type, or the type it holds.
template <class Member>
struct ValueOf {
  using type = Member;
};
template <class T>
struct ValueOf<std::optional<T>> {
  using type = T;
};
template <class T>
struct ValueOf<std::vector<T>> {
  using type = T;
};

template <class>
inline constexpr bool kNoKind = false;

// The kind of an argument follows from the member it fills, so the parser stores exactly
// the type the member takes.
template <class Member>
constexpr ValueKind kind_of() {
  using Value = typename ValueOf<Member>::type;
  if constexpr (kIsVector<Member>) {
    static_assert(std::is_same_v<Value, std::string>, "only texts come as lists");
    return ValueKind::TextList;
  } else if constexpr (std::is_same_v<Value, std::string>) {
    return ValueKind::Text;
  } else if constexpr (std::is_same_v<Member, bool>) {
    return ValueKind::Flag;
  } else if constexpr (std::is_same_v<Value, TransportMode>) {
    return ValueKind::TransportMode;
  } else if constexpr (std::is_same_v<Value, std::uint64_t>) {
    return ValueKind::Unsigned64;
  } else if constexpr (std::is_same_v<Value, std::int64_t>) {
    return ValueKind::Signed64;
  } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
    return ValueKind::Unsigned32;
  } else if constexpr (std::is_same_v<Value, std::uint16_t>) {
    return ValueKind::Unsigned16;
  } else {
    static_assert(kNoKind<Member>, "no argument kind reads into this member");
  }
}

// A path of members from a part of the command line to the member an argument fills:
// mostly one step, two where the member sits in an optional record of the request.
template <auto... path>
using PathStart = typename proto::MemberOf<std::get<0>(std::tuple{path...})>::Record;
template <auto... path>
using PathEnd = typename proto::MemberOf<std::get<sizeof...(path) - 1>(std::tuple{path...})>::Type;

// The part of the command line a path starts from: the line itself, the serve command,
// the subcommand, or the request it sends. The command that yields the part has been
// chosen before its arguments are read.
template <class Part>
Part& part_of(Cli& cli) {
  if constexpr (std::is_same_v<Part, Cli>) {
    return cli;
  } else if constexpr (std::is_same_v<Part, Serve> || std::is_same_v<Part, Subcommand>) {
    return std::get<Part>(*cli.command);
  } else {
    return std::get<Part>(std::get<Subcommand>(*cli.command).request.value);
  }
}

// A record on the way to a member; an optional one comes into being with its first value.
template <class T>
T& present(T& record) {
  return record;
}
template <class T>
T& present(std::optional<T>& record) {
  return record ? *record : record.emplace();
}

template <auto member, auto... deeper, class Record>
void put(Record& record, const ParsedValue& value) {
  if constexpr (sizeof...(deeper) == 0) {
    using Member = std::remove_cvref_t<decltype(record.*member)>;
    using Value = typename ValueOf<Member>::type;
    if constexpr (kIsVector<Member>) {
      (record.*member).push_back(std::get<Value>(value));
    } else {
      record.*member = std::get<Value>(value);
    }
  } else {
    put<deeper...>(present(record.*member), value);
  }
}

template <auto... path>
void fill(Cli& cli, const ParsedValue& value) {
  put<path...>(part_of<PathStart<path...>>(cli), value);
}

// An argument of a command whose part is `Part`: a command accepts only arguments that
// fill its own part.
template <class Part>
struct Arg {
  ArgumentSpec spec;
};

// The argument that fills the member at the end of `path`. A member that cannot be absent
// must be given, unless a default or the environment stands in for it.
template <auto... path>
Arg<PathStart<path...>> argument(std::string id, bool is_positional, std::string help) {
  using Member = PathEnd<path...>;
  ArgumentSpec arg;
  arg.id = std::move(id);
  arg.positional = is_positional;
  constexpr ValueKind kKind = kind_of<Member>();
  static_assert(std::is_same_v<ValueOfKind<kKind>, typename ValueOf<Member>::type>,
                "the parser keeps values of this kind at another width");
  arg.kind = kKind;
  arg.required = !kIsOptional<Member> && !kIsVector<Member> && arg.kind != ValueKind::Flag;
  arg.help = std::move(help);
  arg.fill = &fill<path...>;
  return {std::move(arg)};
}

template <auto... path>
Arg<PathStart<path...>> positional(std::string id, std::string help) {
  static_assert(std::is_same_v<PathEnd<path...>, std::string>, "a positional is one text");
  return argument<path...>(std::move(id), true, std::move(help));
}

template <auto... path>
Arg<PathStart<path...>> option(std::string id, std::string help) {
  return argument<path...>(std::move(id), false, std::move(help));
}

template <class Part>
Arg<Part> with_default(Arg<Part> arg, std::string value) {
  arg.spec.default_value = std::move(value);
  arg.spec.required = false;
  return arg;
}

template <class Part>
Arg<Part> with_env(Arg<Part> arg, std::string_view name, std::optional<std::string> value) {
  arg.spec.env = EnvFallback{std::string(name), std::move(value)};
  return arg;
}

template <class Part>
CommandSpec command(std::string name, std::string about, std::optional<Command> yields,
                    std::vector<Arg<Part>> arguments) {
  CommandSpec command;
  command.name = std::move(name);
  command.about = std::move(about);
  command.yields = std::move(yields);
  for (Arg<Part>& arg : arguments) command.arguments.push_back(std::move(arg.spec));
  return command;
}

// A subcommand that sends one `Sent` request to the TUI, built from its arguments, and
// reads the reply as `reading` says. It sends the bare request.
template <class Sent>
CommandSpec leaf(std::string name, std::string about, ReplyReading reading,
                 std::vector<Arg<Sent>> arguments = {}) {
  return command<Sent>(std::move(name), std::move(about),
                       Subcommand{{Sent{}}, Send::Plain, std::nullopt, reading},
                       std::move(arguments));
}

inline CommandSpec group(std::string name, std::string about,
                         std::vector<CommandSpec> subcommands) {
  CommandSpec command;
  command.name = std::move(name);
  command.about = std::move(about);
  command.subcommands = std::move(subcommands);
  command.requires_subcommand = true;
  return command;
}

}  // namespace zorl::cli::rows
