#pragma once
// Runs CLI subcommands in-process against the fake TUI and captures what they write.

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "link/cli/commands.h"
#include "link/cli/run/output_sink.h"
#include "link/cli/run/run_cli.h"
#include "tests/support/fake_tui.h"

namespace zorl::cli::testing {

using W = WalletCommands;
using S = SlkCommands;
using A = AddressBookCommands;
using C = WcCommands;

inline Commands wallet(W cmd) { return {Commands::Wallet{std::move(cmd)}}; }
inline Commands slk(S cmd) { return {Commands::Slk{std::move(cmd)}}; }
inline Commands address_book(A cmd) { return {Commands::AddressBook{std::move(cmd)}}; }
inline Commands wc(C cmd) { return {Commands::Wc{std::move(cmd)}}; }

class CapturedOutput final : public OutputSink {
 public:
  std::string out;
  std::string err;
  std::optional<std::string> write(Stream stream, std::string_view text) override {
    (stream == Stream::Out ? out : err).append(text);
    return std::nullopt;
  }
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs `command` against a fake TUI that answers `reply` (a line feed is added).
inline RunResult run_against(const Commands& command, const std::string& reply, bool json,
                             zorl::testing::FakeTui& tui) {
  tui.answer_always(reply + "\n");
  CapturedOutput output;
  int status = run_cli(command, tui.path(), json, output);
  return {output.out, output.err, status};
}

inline RunResult run_against(const Commands& command, const std::string& reply, bool json) {
  zorl::testing::FakeTui tui;
  return run_against(command, reply, json, tui);
}

// A request line with its fresh request id replaced by "ID".
inline std::string with_id_normalised(const std::string& line) {
  static const std::regex id(R"("request_id":"[0-9a-f-]{36}")");
  return std::regex_replace(line, id, R"("request_id":"ID")");
}

// The contents of a file under tests/cli_run/golden/.
inline std::string golden(std::string_view name) {
  std::ifstream file(std::string(ZORL_TEST_DATA) + "/cli_run/golden/" + std::string(name),
                     std::ios::binary);
  EXPECT_TRUE(file) << "missing golden file " << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace zorl::cli::testing
