// Styled text as the parser's messages carry it: the terminal rendering and the plain one.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/cli/parse_support.h"

namespace zorl::cli {
namespace {

using testing::joined;
using testing::parse;

TEST(StyledOutput, TerminalRenderingCarriesTheSameTextAsThePlainOne) {
  // Both words stop the parse early: "--help" prints the help and "walet" is an unknown
  // subcommand, so std::get throws, failing the test, if either one parses into a Cli.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"walet"}}) {
    const ParseOutcome outcome = parse(args);
    const auto& exit = std::get<EarlyExit>(outcome);
    const std::string ansi = exit.message.ansi();
    // The terminal rendering must carry at least one escape sequence, so that the comparison below
    // checks something.
    EXPECT_NE(ansi.find('\x1b'), std::string::npos) << joined(args);
    std::string stripped;
    for (std::size_t i = 0; i < ansi.size(); ++i) {
      if (ansi[i] == '\x1b') {
        // Each escape sequence runs from ESC to the next 'm', and the loop's ++i then steps past
        // that 'm', so "\x1b[1merror" leaves "error".
        i = ansi.find('m', i);
        continue;
      }
      stripped += ansi[i];
    }
    EXPECT_EQ(stripped, exit.message.plain()) << joined(args);
    EXPECT_EQ(exit.message.plain().find('\x1b'), std::string::npos) << joined(args);
  }
}

}  // namespace
}  // namespace zorl::cli
