#pragma once
// What each CLI subcommand writes in text mode for a reply of the variant it expects.
// Where the tool of the same operation says it in one block, the command line prints that
// text as a line of its own; the lists and reports have layouts of their own. One overload
// per reply type; each reply type belongs to exactly one subcommand. The reply's texts come
// in already escaped for a terminal (the frame escapes every text of the reply first), so
// these only place them among the program's own words and line breaks.

#include <string>

#include "proto/response.h"

namespace zorl::cli {

// A result for standard output (status 0), or a failure for standard error (status 1).
// Every text ends with a line feed.
struct SubcommandText {
  std::string text;
  bool failed = false;
};

using Reply = proto::McpResponse;

SubcommandText cli_text(const Reply::WalletList& reply);
SubcommandText cli_text(const Reply::WalletAddress& reply);
SubcommandText cli_text(const Reply::TransactionResult& reply);
SubcommandText cli_text(const Reply::WalletDetails& reply);
SubcommandText cli_text(const Reply::WalletBalance& reply);
SubcommandText cli_text(const Reply::WalletTransactions& reply);
SubcommandText cli_text(const Reply::TokenList& reply);
SubcommandText cli_text(const Reply::TokenTransactionResult& reply);
SubcommandText cli_text(const Reply::SwapResult& reply);
SubcommandText cli_text(const Reply::SlkCreated& reply);
SubcommandText cli_text(const Reply::SlkInfo& reply);
SubcommandText cli_text(const Reply::SlkRevoked& reply);
SubcommandText cli_text(const Reply::AddressBookEntries& reply);
SubcommandText cli_text(const Reply::AddressBookEntry& reply);
SubcommandText cli_text(const Reply::WcConnectResult& reply);
SubcommandText cli_text(const Reply::WcSessionList& reply);
SubcommandText cli_text(const Reply::WcDisconnectResult& reply);

}  // namespace zorl::cli
