#pragma once
// The command line as the rest of the program sees it: the top-level options and the one
// chosen subcommand, as plain data that owns its texts. Made once at start-up, only read
// afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorl::cli {

// How the MCP server talks to its peer.
enum class TransportMode { Stdio, Http };

// The command-line word of a transport mode: "stdio" or "http".
std::string_view transport_mode_word(TransportMode mode);

// Each subcommand's fields are a struct of their own. The structs live in namespaces
// outside their group so that they are complete before the variant holding them is
// formed (which keeps the groups default-constructible); the group names them
// `WalletCommands::Send` and so on.

namespace wallet_commands {

struct List {
  std::optional<std::string> slk{};
  bool operator==(const List&) const = default;
};
struct Receive {
  std::string wallet{};
  std::optional<std::string> slk{};
  bool operator==(const Receive&) const = default;
};
struct Send {
  std::string wallet{};
  std::string recipient{};
  std::string amount{};
  std::optional<std::string> slk{};
  bool operator==(const Send&) const = default;
};
struct Details {
  std::string wallet{};
  std::optional<std::string> slk{};
  bool operator==(const Details&) const = default;
};
struct Balance {
  std::string wallet{};
  std::optional<std::string> slk{};
  bool operator==(const Balance&) const = default;
};
struct Transactions {
  std::string wallet{};
  std::optional<std::string> direction{};
  std::optional<std::string> min_amount{};
  std::optional<std::string> max_amount{};
  std::optional<std::string> counterparty{};
  std::optional<std::string> token_mint{};
  std::optional<std::int64_t> after{};
  std::optional<std::int64_t> before{};
  std::optional<std::uint32_t> limit{};
  std::optional<std::uint32_t> offset{};
  std::optional<std::string> slk{};
  bool operator==(const Transactions&) const = default;
};
struct TokenList {
  std::string wallet{};
  std::optional<std::string> slk{};
  bool operator==(const TokenList&) const = default;
};
struct TokenSend {
  std::string wallet{};
  std::string mint{};
  std::string recipient{};
  std::string amount{};
  std::optional<std::string> slk{};
  bool operator==(const TokenSend&) const = default;
};
struct Swap {
  std::string wallet{};
  std::string input_mint{};
  std::string output_mint{};
  std::string amount{};
  std::optional<std::uint16_t> slippage_bps{};
  std::optional<std::string> platform{};
  std::optional<std::string> slk{};
  bool operator==(const Swap&) const = default;
};

}  // namespace wallet_commands

struct WalletCommands {
  using List = wallet_commands::List;
  using Receive = wallet_commands::Receive;
  using Send = wallet_commands::Send;
  using Details = wallet_commands::Details;
  using Balance = wallet_commands::Balance;
  using Transactions = wallet_commands::Transactions;
  using TokenList = wallet_commands::TokenList;
  using TokenSend = wallet_commands::TokenSend;
  using Swap = wallet_commands::Swap;

  std::variant<List, Receive, Send, Details, Balance, Transactions, TokenList, TokenSend, Swap>
      value{};
  bool operator==(const WalletCommands&) const = default;
};

namespace slk_commands {

struct Request {
  std::string name{};
  std::vector<std::string> wallets{};
  std::uint64_t duration = 0;
  bool can_balance = false;
  bool can_receive = false;
  bool can_send = false;
  bool can_sign = false;
  bool can_send_tokens = false;
  bool can_swap = false;
  std::optional<std::string> max_amount_per_tx{};
  std::optional<std::string> total_amount{};
  std::vector<std::string> whitelist{};
  std::vector<std::string> allowed_tokens{};
  std::vector<std::string> denied_tokens{};
  std::optional<std::uint16_t> max_slippage_bps{};
  bool operator==(const Request&) const = default;
};
struct Info {
  std::string token{};
  bool operator==(const Info&) const = default;
};
struct Revoke {
  std::string token{};
  bool operator==(const Revoke&) const = default;
};

}  // namespace slk_commands

struct SlkCommands {
  using Request = slk_commands::Request;
  using Info = slk_commands::Info;
  using Revoke = slk_commands::Revoke;

  std::variant<Request, Info, Revoke> value{};
  bool operator==(const SlkCommands&) const = default;
};

namespace address_book_commands {

struct List {
  std::optional<std::string> slk{};
  bool operator==(const List&) const = default;
};
struct Add {
  std::string name{};
  std::string address{};
  std::string network{};
  std::optional<std::string> memo{};
  std::optional<std::string> slk{};
  bool operator==(const Add&) const = default;
};

}  // namespace address_book_commands

struct AddressBookCommands {
  using List = address_book_commands::List;
  using Add = address_book_commands::Add;

  std::variant<List, Add> value{};
  bool operator==(const AddressBookCommands&) const = default;
};

namespace wc_commands {

struct Connect {
  std::string uri{};
  bool operator==(const Connect&) const = default;
};
struct Sessions {
  bool operator==(const Sessions&) const = default;
};
struct Disconnect {
  std::string session{};
  bool operator==(const Disconnect&) const = default;
};

}  // namespace wc_commands

struct WcCommands {
  using Connect = wc_commands::Connect;
  using Sessions = wc_commands::Sessions;
  using Disconnect = wc_commands::Disconnect;

  std::variant<Connect, Sessions, Disconnect> value{};
  bool operator==(const WcCommands&) const = default;
};

namespace top_commands {

struct Serve {
  TransportMode mode = TransportMode::Stdio;
  std::string bind{};
  bool operator==(const Serve&) const = default;
};
struct Wallet {
  WalletCommands command{};
  bool operator==(const Wallet&) const = default;
};
struct Slk {
  SlkCommands command{};
  bool operator==(const Slk&) const = default;
};
struct AddressBook {
  AddressBookCommands command{};
  bool operator==(const AddressBook&) const = default;
};
struct Wc {
  WcCommands command{};
  bool operator==(const Wc&) const = default;
};

}  // namespace top_commands

// The chosen top-level subcommand.
struct Commands {
  using Serve = top_commands::Serve;
  using Wallet = top_commands::Wallet;
  using Slk = top_commands::Slk;
  using AddressBook = top_commands::AddressBook;
  using Wc = top_commands::Wc;

  std::variant<Serve, Wallet, Slk, AddressBook, Wc> value{};
  bool operator==(const Commands&) const = default;
};

// The whole parsed command line.
struct Cli {
  std::optional<TransportMode> mode{};  // absent when --mode is not given
  std::optional<std::string> bind{};    // absent when --bind is not given
  std::string socket_path{};            // option, else ZORL_SOCKET_PATH, else the default
  bool json = false;
  std::optional<Commands> command{};    // absent when no subcommand is named

  bool operator==(const Cli&) const = default;

  // Parses the process's own command line (argv[0] names the program in usage lines).
  // Help, the version and usage errors are printed here and end the process (status 0
  // for help and version, 2 otherwise); it returns only with a command line that parsed.
  static Cli parse(int argc, char* argv[]);
};

}  // namespace zorl::cli
