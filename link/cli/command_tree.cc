#include "link/cli/command_tree.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "link/version.h"

namespace zorl::cli {
namespace {

constexpr std::string_view kSocketPathVariable = "ZORL_SOCKET_PATH";

// ---- Building blocks of the table ----

ArgumentSpec positional(std::string id, std::string help) {
  ArgumentSpec arg;
  arg.id = std::move(id);
  arg.positional = true;
  arg.required = true;
  arg.help = std::move(help);
  return arg;
}

ArgumentSpec option(std::string id, ValueKind kind, std::string help) {
  ArgumentSpec arg;
  arg.id = std::move(id);
  arg.kind = kind;
  arg.help = std::move(help);
  return arg;
}

ArgumentSpec text(std::string id, std::string help) {
  return option(std::move(id), ValueKind::Text, std::move(help));
}

ArgumentSpec flag(std::string id, std::string help) {
  return option(std::move(id), ValueKind::Flag, std::move(help));
}

ArgumentSpec list(std::string id, std::string help) {
  return option(std::move(id), ValueKind::TextList, std::move(help));
}

ArgumentSpec required(ArgumentSpec arg) {
  arg.required = true;
  return arg;
}

ArgumentSpec with_default(ArgumentSpec arg, std::string value) {
  arg.default_value = std::move(value);
  return arg;
}

ArgumentSpec with_env(ArgumentSpec arg, std::string_view name, std::optional<std::string> value) {
  arg.env = EnvFallback{std::string(name), std::move(value)};
  return arg;
}

CommandSpec leaf(std::string name, std::string about, std::vector<ArgumentSpec> arguments) {
  CommandSpec command;
  command.name = std::move(name);
  command.about = std::move(about);
  command.arguments = std::move(arguments);
  return command;
}

CommandSpec group(std::string name, std::string about, std::vector<CommandSpec> subcommands) {
  CommandSpec command;
  command.name = std::move(name);
  command.about = std::move(about);
  command.subcommands = std::move(subcommands);
  command.requires_subcommand = true;
  return command;
}

ArgumentSpec slk_option() { return text("slk", "SLK token for autonomous execution"); }

ArgumentSpec wallet_positional() {
  return positional("wallet", "Wallet identifier (short ID or name)");
}

// ---- The table ----

std::vector<CommandSpec> wallet_subcommands() {
  return {
      leaf("list", "List available wallets", {slk_option()}),
      leaf("receive", "Get wallet receive address", {wallet_positional(), slk_option()}),
      leaf("send", "Send SOL from a wallet",
           {wallet_positional(), positional("recipient", "Recipient address"),
            positional("amount", "Amount to send (e.g., \"1.5\")"), slk_option()}),
      leaf("details", "Get wallet details (name, address, network)",
           {wallet_positional(), slk_option()}),
      leaf("balance", "Get wallet balance (triggers RPC refresh)",
           {wallet_positional(), slk_option()}),
      leaf("transactions", "Get transaction history",
           {wallet_positional(),
            text("direction", "Filter by direction: \"sent\" or \"received\""),
            text("min_amount", "Minimum amount"),
            text("max_amount", "Maximum amount"),
            text("counterparty", "Filter by counterparty address"),
            text("token_mint", "Filter by token mint address"),
            option("after", ValueKind::Signed64, "Unix timestamp lower bound"),
            option("before", ValueKind::Signed64, "Unix timestamp upper bound"),
            option("limit", ValueKind::Unsigned32, "Max results (default 20, max 100)"),
            option("offset", ValueKind::Unsigned32, "Pagination offset"),
            slk_option()}),
      leaf("token-list", "List SPL tokens in a wallet", {wallet_positional(), slk_option()}),
      leaf("token-send", "Send SPL tokens",
           {wallet_positional(), positional("mint", "Token mint address"),
            positional("recipient", "Recipient address"),
            positional("amount", "Amount to send (e.g., \"100.5\")"), slk_option()}),
      leaf("swap", "Swap tokens via DEX (Jupiter/Raydium)",
           {wallet_positional(),
            positional("input_mint", "Input token: mint address or symbol (SOL, USDC, BONK, etc.)"),
            positional("output_mint", "Output token: mint address or symbol"),
            positional("amount",
                       "Amount of input token to swap (e.g., \"1.5\", or \"max\" for entire "
                       "balance)"),
            option("slippage_bps", ValueKind::Unsigned16,
                   "Slippage tolerance in basis points (default: 50 = 0.5%)"),
            text("platform", "DEX platform: \"jupiter\", \"raydium\", or omit for auto"),
            slk_option()}),
  };
}

std::vector<CommandSpec> slk_subcommands() {
  return {
      leaf("request", "Request a new SLK",
           {positional("name", "Human-readable name for this SLK"),
            list("wallets", "Wallet names to include (comma-separated)"),
            required(option("duration", ValueKind::Unsigned64, "Duration in seconds")),
            flag("can_balance", "Permission: can check balance"),
            flag("can_receive", "Permission: can receive (get addresses)"),
            flag("can_send", "Permission: can send SOL"),
            flag("can_sign", "Permission: can sign messages"),
            flag("can_send_tokens", "Permission: can send SPL tokens"),
            flag("can_swap", "Permission: can swap tokens via DEX"),
            text("max_amount_per_tx", "Max SOL per transaction (e.g., \"0.1\")"),
            text("total_amount", "Total SOL budget (e.g., \"1.0\")"),
            list("whitelist", "Whitelist of allowed recipient addresses (comma-separated)"),
            list("allowed_tokens", "Allowed token mints (comma-separated)"),
            list("denied_tokens", "Denied token mints (comma-separated)"),
            option("max_slippage_bps", ValueKind::Unsigned16,
                   "Max slippage for swaps in basis points")}),
      leaf("info", "Get SLK info by token", {positional("token", "The SLK token to query")}),
      leaf("revoke", "Revoke an active SLK", {positional("token", "The SLK token to revoke")}),
  };
}

std::vector<CommandSpec> address_book_subcommands() {
  return {
      leaf("list", "List saved contacts", {slk_option()}),
      leaf("add", "Add a contact",
           {positional("name", "Contact name"), positional("address", "Wallet address"),
            with_default(text("network", "Network (default: \"solana\")"), "solana"),
            text("memo", "Optional memo/note"), slk_option()}),
  };
}

std::vector<CommandSpec> wc_subcommands() {
  return {
      leaf("connect", "Initiate WalletConnect pairing with a DApp URI",
           {positional("uri", "WalletConnect pairing URI (starts with 'wc:')")}),
      leaf("sessions", "List active WalletConnect sessions", {}),
      leaf("disconnect", "Disconnect a WalletConnect session",
           {positional("session", "Session identifier: topic prefix or peer DApp name")}),
  };
}

CommandSpec top_level(const Environment& environment) {
  CommandSpec top = leaf(
      std::string(kProgramName),
      "ZORL Link \u2014 agent interface for wallet operations.\n\nRun as MCP server (default) "
      "or use CLI subcommands.",
      {
          option("mode", ValueKind::TransportMode,
                 "Transport mode for MCP server (backward compat: zorl-link --mode stdio)"),
          text("bind", "Bind address for HTTP mode (used with --mode http)"),
          with_env(with_default(text("socket_path",
                                     "Unix socket path for communicating with ZORL TUI"),
                                "/tmp/zorl/zorl.sock"),
                   kSocketPathVariable, environment.zorl_socket_path),
          flag("json", "Output JSON instead of human-readable text (CLI subcommands only)"),
      });
  top.version = std::string(kVersion);
  top.subcommands = {
      leaf("serve", "Start MCP server (stdio or HTTP mode)",
           {with_default(option("mode", ValueKind::TransportMode,
                                "Transport mode: stdio (default) or http"),
                         "stdio"),
            with_default(text("bind", "Bind address for HTTP mode (ignored in stdio mode)"),
                         "0.0.0.0:8000")}),
      group("wallet", "Wallet operations", wallet_subcommands()),
      group("slk", "SLK (Short Lived Key) operations", slk_subcommands()),
      group("address-book", "Address book operations", address_book_subcommands()),
      group("wc", "WalletConnect operations", wc_subcommands()),
  };
  return top;
}

// ---- The parser's own entries ----

ArgumentSpec builtin_flag(std::string id, char short_name, std::string help,
                          ArgumentAction action) {
  ArgumentSpec arg = flag(std::move(id), std::move(help));
  arg.short_name = short_name;
  arg.action = action;
  return arg;
}

CommandSpec help_subcommand() {
  CommandSpec help = leaf("help", "Print this message or the help of the given subcommand(s)",
                          {});
  ArgumentSpec names = positional("command", "Print help for the subcommand(s)");
  names.required = false;
  names.repeated = true;
  help.arguments.push_back(std::move(names));
  help.is_help_command = true;
  return help;
}

void add_builtin_entries(CommandSpec& command) {
  command.arguments.push_back(
      builtin_flag("help", 'h', "Print help", ArgumentAction::PrintHelp));
  if (command.version) {
    command.arguments.push_back(
        builtin_flag("version", 'V', "Print version", ArgumentAction::PrintVersion));
  }
  if (command.subcommands.empty()) return;
  for (CommandSpec& sub : command.subcommands) add_builtin_entries(sub);
  command.subcommands.push_back(help_subcommand());
}

std::string upper_case(std::string_view id) {
  std::string out(id);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Environment Environment::from_process() {
  Environment environment;
  if (const char* value = std::getenv(std::string(kSocketPathVariable).c_str())) {
    environment.zorl_socket_path = std::string(value);
  }
  return environment;
}

std::string ArgumentSpec::long_name() const {
  std::string name = "--" + id;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::string ArgumentSpec::value_name() const { return upper_case(id); }

bool ArgumentSpec::takes_value() const {
  return action == ArgumentAction::Store && kind != ValueKind::Flag;
}

std::string ArgumentSpec::display() const {
  if (positional) {
    std::string shown = required ? "<" + value_name() + ">" : "[" + value_name() + "]";
    return repeated ? shown + "..." : shown;
  }
  if (!takes_value()) return long_name();
  return long_name() + " <" + value_name() + ">";
}

const std::vector<std::string>& possible_values(ValueKind kind) {
  static const std::vector<std::string> kTransportModes = {"stdio", "http"};
  static const std::vector<std::string> kNone;
  return kind == ValueKind::TransportMode ? kTransportModes : kNone;
}

const ArgumentSpec* CommandSpec::find_long(std::string_view long_name) const {
  for (const ArgumentSpec& arg : arguments) {
    if (!arg.positional && arg.long_name().substr(2) == long_name) return &arg;
  }
  return nullptr;
}

const ArgumentSpec* CommandSpec::find_short(char short_name) const {
  for (const ArgumentSpec& arg : arguments) {
    if (arg.short_name == short_name) return &arg;
  }
  return nullptr;
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view sub_name) const {
  for (const CommandSpec& sub : subcommands) {
    if (sub.name == sub_name) return &sub;
  }
  return nullptr;
}

std::vector<const ArgumentSpec*> CommandSpec::positionals() const {
  std::vector<const ArgumentSpec*> out;
  for (const ArgumentSpec& arg : arguments) {
    if (arg.positional) out.push_back(&arg);
  }
  return out;
}

std::vector<std::string> CommandSpec::subcommand_names() const {
  std::vector<std::string> out;
  for (const CommandSpec& sub : subcommands) out.push_back(sub.name);
  return out;
}

std::vector<std::string> CommandSpec::long_names() const {
  std::vector<std::string> out;
  for (const ArgumentSpec& arg : arguments) {
    if (!arg.positional) out.push_back(arg.long_name().substr(2));
  }
  return out;
}

CommandSpec build_command_tree(const Environment& environment) {
  CommandSpec top = top_level(environment);
  add_builtin_entries(top);
  return top;
}

}  // namespace zorl::cli
