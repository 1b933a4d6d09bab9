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

// A text a remote party chose, such as a dApp's name or a token's symbol, that tries to
// drive the terminal: an escape sequence that retitles the window, BEL, one that clears
// the screen, BS, FF, DEL, the one-character CSI U+009B, a carriage return, a line feed
// that starts a forged line, tab, NUL and other C0 controls, and the bidirectional controls
// that reorder what follows them (U+202E, U+2066, U+200F, U+061C); then backslashes that
// spell escapes out (\x07, \n, \u{202e}) and one alone, which must not read as the
// characters they name. As a reply carries it (a JSON string's contents), as text output
// must show it (every one of them written out as a visible escape, a backslash doubled, so
// the text stays where it stands on its line and reads one way only), and as --json prints
// it (the JSON writer's escapes, nothing more).
inline const std::string kHostileInReply =
    R"(E\u001b]0;pwned\u0007\u001b[2J\b\f\u007f\u009b1m\rZ\n  2. Fake\t\u0000\u0001\u001f)"
    R"(\u202eabc\u2066\u200f\u061cY\\x07\\n\\u{202e}\\)";
inline const std::string kHostileShown =
    "E\\x1b]0;pwned\\x07\\x1b[2J\\x08\\x0c\\x7f\\u{9b}1m\\rZ\\n  2. Fake\\t\\x00\\x01\\x1f"
    "\\u{202e}abc\\u{2066}\\u{200f}\\u{61c}Y\\\\x07\\\\n\\\\u{202e}\\\\";
// In pieces wherever a byte written as \x.. is followed by a letter that would continue it.
inline const std::string kHostileInJson =
    "E\\u001b]0;pwned\\u0007\\u001b[2J\\b\\f\x7f\xc2\x9b"
    "1m\\rZ\\n  2. Fake\\t\\u0000\\u0001\\u001f\xe2\x80\xae"
    "abc\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c"
    "Y\\\\x07\\\\n\\\\u{202e}\\\\";

// `pattern` with every "@" replaced by `text`: one template gives both a reply with a
// hostile text in each of its text fields and the output expected from it.
inline std::string with_each_at(std::string pattern, const std::string& text) {
  for (auto at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at)) {
    pattern.replace(at, 1, text);
    at += text.size();
  }
  return pattern;
}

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
