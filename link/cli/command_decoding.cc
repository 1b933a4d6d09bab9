/*
 * Turns the generic ParsedCommand tree into typed command values. decode_level picks the chosen
 * subcommand by exact name from a static table of Choice entries, each carrying a Decode function.
 * Leaf entries come from fields, which runs a FieldReader over the level's values and builds the
 * result in one braced initialiser; group entries decode the next level down and wrap it in their
 * Commands alternative. FieldReader records only the first missing required value and hands back a
 * default, so a fill lambda always runs to its end, and the error is checked once construction is
 * done. cli_from_parsed_args reads the top-level options first, then the command if a subcommand
 * was chosen.
 */
#include "link/cli/command_decoding.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zorl::cli {
namespace {

// Reads fields by argument identifier. A required field without a value yields a default
// and records the first such failure, which the caller returns instead of the value.
class FieldReader {
 public:
  // Holds a reference, so the ParsedCommand must outlive the reader.
  explicit FieldReader(const ParsedCommand& command) : command_(command) {}

  template <typename T>
  T required(std::string_view id) {
    // If "send" lacks both wallet and recipient, the wallet error is recorded; recipient then
    // yields an empty string without replacing that error.
    if (std::optional<T> value = first<T>(id)) return *value;
    if (!error_) {
      error_ = DecodeError{DecodeError::Kind::MissingRequiredArgument,
                           "the following required argument was not provided: " + std::string(id)};
    }
    // A placeholder so construction can go on; fields discards the whole result once an error is
    // set.
    return T{};
  }

  template <typename T>
  std::optional<T> optional(std::string_view id) const {
    // Records no error: an absent value is simply an empty optional.
    return first<T>(id);
  }

  std::string text(std::string_view id) { return required<std::string>(id); }
  std::optional<std::string> optional_text(std::string_view id) const {
    return optional<std::string>(id);
  }
  // A flag goes through required, so a bool missing from the values is reported as a missing
  // argument, not read as false.
  bool flag(std::string_view id) { return required<bool>(id); }

  // Every string value of the id, in order; values of other types are skipped, and an absent id
  // gives an empty list with no error.
  std::vector<std::string> list(std::string_view id) const {
    std::vector<std::string> out;
    const auto it = command_.values.find(id);
    if (it == command_.values.end()) return out;
    for (const ParsedValue& value : it->second) {
      if (const auto* text = std::get_if<std::string>(&value)) out.push_back(*text);
    }
    return out;
  }

  const std::optional<DecodeError>& error() const { return error_; }

 private:
  template <typename T>
  std::optional<T> first(std::string_view id) const {
    const auto it = command_.values.find(id);
    // Only the front value counts, and a value of another type is treated as absent, so a type
    // mismatch between tree and decoder shows up as a missing required argument.
    if (it == command_.values.end() || it->second.empty()) return std::nullopt;
    if (const auto* value = std::get_if<T>(&it->second.front())) return *value;
    return std::nullopt;
  }

  const ParsedCommand& command_;
  std::optional<DecodeError> error_;
};

template <typename Result>
using Decode = std::function<std::variant<Result, DecodeError>(const ParsedCommand&)>;

template <typename Result>
struct Choice {
  std::string_view name;
  Decode<Result> decode;
};

// One level: the chosen subcommand, matched exactly against the level's names.
template <typename Result>
std::variant<Result, DecodeError> decode_level(const ParsedCommand& level,
                                               const std::vector<Choice<Result>>& choices) {
  // A level with no chosen subcommand cannot be decoded further.
  if (!level.subcommand) {
    return DecodeError{DecodeError::Kind::MissingSubcommand,
                       "a subcommand is required but one was not provided"};
  }
  // A linear scan over the table; the first entry with an exactly equal name decodes the
  // subcommand's own level.
  for (const Choice<Result>& choice : choices) {
    if (choice.name == level.subcommand->name) return choice.decode(*level.subcommand);
  }
  return DecodeError{DecodeError::Kind::InvalidSubcommand,
                     "the subcommand '" + level.subcommand->name + "' wasn't recognized"};
}

// A subcommand whose fields are read in declaration order (braced initialisation
// evaluates in order, so the first missing field is the one reported).
template <typename Result, typename Fill>
Decode<Result> fields(Fill fill) {
  return [fill](const ParsedCommand& command) -> std::variant<Result, DecodeError> {
    FieldReader reader(command);
    // The inner result, for example W::List, is built by fill and wrapped as Result; each field is
    // read during this one expression.
    Result result{fill(reader)};
    if (reader.error()) return *reader.error();
    return result;
  };
}

// A group: the next level decoded, then wrapped in the group's variant.
template <typename Wrapper, typename Inner>
Decode<Commands> group(const std::vector<Choice<Inner>>& choices) {
  // Captures the table by reference, so it must outlive the returned function; every caller passes
  // one of the function-local statics below.
  return [&choices](const ParsedCommand& command) -> std::variant<Commands, DecodeError> {
    std::variant<Inner, DecodeError> inner = decode_level(command, choices);
    if (auto* error = std::get_if<DecodeError>(&inner)) return std::move(*error);
    return Commands{Wrapper{std::move(std::get<Inner>(inner))}};
  };
}

using W = WalletCommands;
// Built once on first call; the names must equal the subcommand names the parser stores, because
// decode_level compares them exactly.
const std::vector<Choice<W>>& wallet_choices() {
  static const std::vector<Choice<W>> choices = {
      {"list", fields<W>([](FieldReader& r) { return W::List{.slk = r.optional_text("slk")}; })},
      {"receive", fields<W>([](FieldReader& r) {
         return W::Receive{.wallet = r.text("wallet"), .slk = r.optional_text("slk")};
       })},
      {"send", fields<W>([](FieldReader& r) {
         return W::Send{.wallet = r.text("wallet"),
                        .recipient = r.text("recipient"),
                        .amount = r.text("amount"),
                        .slk = r.optional_text("slk")};
       })},
      {"details", fields<W>([](FieldReader& r) {
         return W::Details{.wallet = r.text("wallet"), .slk = r.optional_text("slk")};
       })},
      {"balance", fields<W>([](FieldReader& r) {
         return W::Balance{.wallet = r.text("wallet"), .slk = r.optional_text("slk")};
       })},
      {"transactions", fields<W>([](FieldReader& r) {
         // Only the wallet is required; the filters stay empty when not given, and their types
         // must match what the parser stored for those ids.
         return W::Transactions{.wallet = r.text("wallet"),
                                .direction = r.optional_text("direction"),
                                .min_amount = r.optional_text("min_amount"),
                                .max_amount = r.optional_text("max_amount"),
                                .counterparty = r.optional_text("counterparty"),
                                .token_mint = r.optional_text("token_mint"),
                                .after = r.optional<std::int64_t>("after"),
                                .before = r.optional<std::int64_t>("before"),
                                .limit = r.optional<std::uint32_t>("limit"),
                                .offset = r.optional<std::uint32_t>("offset"),
                                .slk = r.optional_text("slk")};
       })},
      {"token-list", fields<W>([](FieldReader& r) {
         return W::TokenList{.wallet = r.text("wallet"), .slk = r.optional_text("slk")};
       })},
      {"token-send", fields<W>([](FieldReader& r) {
         return W::TokenSend{.wallet = r.text("wallet"),
                             .mint = r.text("mint"),
                             .recipient = r.text("recipient"),
                             .amount = r.text("amount"),
                             .slk = r.optional_text("slk")};
       })},
      {"swap", fields<W>([](FieldReader& r) {
         return W::Swap{.wallet = r.text("wallet"),
                        .input_mint = r.text("input_mint"),
                        .output_mint = r.text("output_mint"),
                        .amount = r.text("amount"),
                        .slippage_bps = r.optional<std::uint16_t>("slippage_bps"),
                        .platform = r.optional_text("platform"),
                        .slk = r.optional_text("slk")};
       })},
  };
  return choices;
}

using S = SlkCommands;
const std::vector<Choice<S>>& slk_choices() {
  static const std::vector<Choice<S>> choices = {
      {"request", fields<S>([](FieldReader& r) {
         // duration must be present as a uint64 and every flag as a bool; the lists may come back
         // empty.
         return S::Request{.name = r.text("name"),
                           .wallets = r.list("wallets"),
                           .duration = r.required<std::uint64_t>("duration"),
                           .can_balance = r.flag("can_balance"),
                           .can_receive = r.flag("can_receive"),
                           .can_send = r.flag("can_send"),
                           .can_sign = r.flag("can_sign"),
                           .can_send_tokens = r.flag("can_send_tokens"),
                           .can_swap = r.flag("can_swap"),
                           .max_amount_per_tx = r.optional_text("max_amount_per_tx"),
                           .total_amount = r.optional_text("total_amount"),
                           .whitelist = r.list("whitelist"),
                           .allowed_tokens = r.list("allowed_tokens"),
                           .denied_tokens = r.list("denied_tokens"),
                           .max_slippage_bps = r.optional<std::uint16_t>("max_slippage_bps")};
       })},
      {"info", fields<S>([](FieldReader& r) { return S::Info{.token = r.text("token")}; })},
      {"revoke", fields<S>([](FieldReader& r) { return S::Revoke{.token = r.text("token")}; })},
  };
  return choices;
}

using A = AddressBookCommands;
const std::vector<Choice<A>>& address_book_choices() {
  static const std::vector<Choice<A>> choices = {
      {"list", fields<A>([](FieldReader& r) { return A::List{.slk = r.optional_text("slk")}; })},
      {"add", fields<A>([](FieldReader& r) {
         return A::Add{.name = r.text("name"),
                       .address = r.text("address"),
                       .network = r.text("network"),
                       .memo = r.optional_text("memo"),
                       .slk = r.optional_text("slk")};
       })},
  };
  return choices;
}

using C = WcCommands;
const std::vector<Choice<C>>& wc_choices() {
  static const std::vector<Choice<C>> choices = {
      {"connect", fields<C>([](FieldReader& r) { return C::Connect{.uri = r.text("uri")}; })},
      {"sessions", fields<C>([](FieldReader&) { return C::Sessions{}; })},
      {"disconnect",
       fields<C>([](FieldReader& r) { return C::Disconnect{.session = r.text("session")}; })},
  };
  return choices;
}

// Building this table calls the other four table functions, so their statics are built first.
const std::vector<Choice<Commands>>& top_choices() {
  static const std::vector<Choice<Commands>> choices = {
      {"serve", fields<Commands>([](FieldReader& r) {
         // mode is required here, while at the top level it is optional.
         return Commands::Serve{.mode = r.required<TransportMode>("mode"),
                                .bind = r.text("bind")};
       })},
      {"wallet", group<Commands::Wallet>(wallet_choices())},
      {"slk", group<Commands::Slk>(slk_choices())},
      {"address-book", group<Commands::AddressBook>(address_book_choices())},
      {"wc", group<Commands::Wc>(wc_choices())},
  };
  return choices;
}

}  // namespace

std::variant<Commands, DecodeError> commands_from_parsed_args(const ParsedCommand& top) {
  return decode_level(top, top_choices());
}

std::variant<Cli, DecodeError> cli_from_parsed_args(const ParsedCommand& top) {
  // The top-level fields are decoded first: a missing socket_path is returned before the
  // subcommand is looked at.
  FieldReader reader(top);
  Cli cli;
  cli.mode = reader.optional<TransportMode>("mode");
  cli.bind = reader.optional_text("bind");
  cli.socket_path = reader.text("socket_path");
  cli.json = reader.flag("json");
  if (reader.error()) return *reader.error();
  // Without a subcommand, cli.command keeps its default value.
  if (top.subcommand) {
    std::variant<Commands, DecodeError> command = commands_from_parsed_args(top);
    if (auto* error = std::get_if<DecodeError>(&command)) return std::move(*error);
    cli.command = std::move(std::get<Commands>(command));
  }
  return cli;
}

}  // namespace zorl::cli
