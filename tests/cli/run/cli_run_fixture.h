#pragma once
// Runs CLI subcommands in-process against the fake TUI and captures what they write.

#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "link/cli/command_line.h"
#include "link/cli/run/output_sink.h"
#include "link/cli/run_cli.h"
#include "tests/cli/parse_support.h"
#include "tests/support/fake_tui.h"

namespace zorl::cli::testing {

// The subcommand that `words` (the words after the program name) name, as the parser
// makes it. Words that do not name one are a mistake in the test itself.
inline Command command(const std::vector<std::string>& words) {
  ParseOutcome outcome = parse(words);
  const Cli* cli = std::get_if<Cli>(&outcome);
  if (!cli || !cli->command) throw std::invalid_argument("no subcommand in: " + joined(words));
  return *cli->command;
}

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
inline RunResult run_against(const Command& command, const std::string& reply, bool json,
                             zorl::testing::FakeTui& tui) {
  tui.answer_always(reply + "\n");
  CapturedOutput output;
  int status = run_cli(command, tui.path(), json, output);
  return {output.out, output.err, status};
}

inline RunResult run_against(const Command& command, const std::string& reply, bool json) {
  zorl::testing::FakeTui tui;
  return run_against(command, reply, json, tui);
}

// A request line with its fresh request id replaced by "ID".
inline std::string with_id_normalised(const std::string& line) {
  static const std::regex id(R"("request_id":"[0-9a-f-]{36}")");
  return std::regex_replace(line, id, R"("request_id":"ID")");
}

}  // namespace zorl::cli::testing
