/*
 * Tests how the logger is installed. It covers colour_from_no_color's reading of NO_COLOR, then
 * install_from and install_from_environment. Because installation happens once per process, each
 * install case runs inside EXPECT_EXIT in a child process of its own. A child writes through a
 * PipeCapture or the real standard error and replaces time stamps with TIME. It exits 0 only when
 * what it captured matches; otherwise it prints both texts and exits 1. The cases cover events
 * before installation, the report of rejected pieces coming first, a second install, a non-UTF-8
 * variable, a single read of the environment, and coloured output.
 */
#include "link/log/install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/log/pipe_capture.h"

namespace zorl::log {
namespace {

TEST(ColourFromNoColor, OffOnlyForANonEmptyText) {
  // Colour stays on when NO_COLOR is unset, empty, or the byte 0xFF alone, which is not valid
  // UTF-8. Any other non-empty value, "false" included, turns it off.
  const std::vector<std::pair<std::optional<std::string_view>, bool>> cases = {
      {std::nullopt, true}, {"", true}, {"1", false}, {"false", false}, {"\xFF", true}};
  for (const auto& [value, colour] : cases) {
    EXPECT_EQ(colour_from_no_color(value), colour) << value.value_or("<unset>");
  }
}

// Installation is once per process, so each case runs in a child process of its own.
// The child exits 0 when what it captured matches, else prints the difference.
void exit_with_comparison(const std::string& actual, const std::string& expected) {
  if (actual != expected) {
    std::cerr << "expected:\n" << expected << "actual:\n" << actual;
    // std::_Exit ends the child at once, with no destructors or atexit handlers. std::cerr is
    // unit-buffered, so the difference has already been written.
    std::_Exit(1);
  }
  std::_Exit(0);
}

// Time stamps vary from run to run; tests compare lines with the time replaced.
std::string without_times(const std::string& text) {
  // Matches a UTC stamp with six fractional digits and a trailing Z, as the log lines carry.
  return std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)"), "TIME");
}

TEST(InstallDeathTest, EventsBeforeInstallAreDroppedAndReportsComeFirst) {
  // Expected outcome: the error before installation was neither enabled nor written. The report
  // for zorl_link=loud precedes every event, and socket=off hides the socket line. The bare debug
  // lets hyper's debug event through, while kTools debug stays hidden because the program's own
  // targets remain at Info.
  EXPECT_EXIT(
      {
        testing::PipeCapture capture;
        const bool enabled_before = enabled(Level::Error, kMain);
        error(kMain, "before install");
        const auto refused =
            install_from("debug,zorl_link=loud,zorl_link::socket=off", false, capture.fd());
        info(kMain, "Starting ZORL Link server (stdio)");
        info(kSocket, "Sending plain request (no SLK)");
        event(Level::Debug, "hyper", "library detail", {{"n", "1"}});
        event(Level::Debug, kTools, "hidden");
        const std::string report = std::string(enabled_before ? "enabled before\n" : "") +
                                   (refused ? *refused + "\n" : "") +
                                   without_times(capture.finish());
        exit_with_comparison(report,
                             "ignoring `zorl_link=loud`: invalid filter directive\n"
                             "TIME  INFO zorl_link: Starting ZORL Link server (stdio)\n"
                             "TIME DEBUG hyper: library detail n=\"1\"\n");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InstallDeathTest, SecondInstallIsRefusedAndTheFirstStays) {
  // The second install returns its error text and writes nothing to its own capture. The first,
  // default filter stays in force, so the tools info is shown and hyper's debug is not.
  EXPECT_EXIT(
      {
        testing::PipeCapture first;
        testing::PipeCapture second;
        const auto first_result = install_from(std::nullopt, false, first.fd());
        const auto second_result = install_from("trace", false, second.fd());
        info(kTools, "wallet_list request");
        event(Level::Debug, "hyper", "hidden");
        const std::string report = (first_result ? "first refused\n" : "") +
                                   second_result.value_or("second accepted") + "\n" +
                                   without_times(first.finish()) + "second: " + second.finish();
        exit_with_comparison(report,
                             "Unable to install global subscriber: a logger is already installed\n"
                             "TIME  INFO zorl_link::tools: wallet_list request\n"
                             "second: ");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InstallDeathTest, NonUtf8FilterVariableCountsAsEmpty) {
  // One invalid piece makes the whole variable count as empty, so socket=off is ignored too and
  // the socket info line appears under the default filter.
  EXPECT_EXIT(
      {
        testing::PipeCapture capture;
        install_from("zorl_link::socket=off,\xFF", false, capture.fd());
        info(kSocket, "TUI response: shown");
        exit_with_comparison(without_times(capture.finish()),
                             "TIME  INFO zorl_link::socket: TUI response: shown\n");
      },
      ::testing::ExitedWithCode(0), "");
}

// The real environment and standard error; the child's standard error is matched here.
TEST(InstallDeathTest, ReadsTheEnvironmentOnce) {
  // The leading and doubled commas produce no report; only bad=level is named. Setting ZORL_LOG to
  // trace after installation changes nothing, since the tools info and hyper's trace stay hidden.
  // NO_COLOR=1 keeps escape codes out of the expected standard error.
  EXPECT_EXIT(
      {
        ::setenv("ZORL_LOG", ",zorl_link::tools=off,,bad=level", 1);
        ::setenv("NO_COLOR", "1", 1);
        install_from_environment();
        ::setenv("ZORL_LOG", "trace", 1);
        info(kTools, "hidden");
        info(kMain, "shown");
        event(Level::Trace, "hyper", "hidden");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^ignoring `bad=level`: invalid filter directive\n"
      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{15}Z  INFO zorl_link: shown\n$");
}

TEST(InstallDeathTest, ColourIsOnWhenNoColorIsEmpty) {
  // With colour on, the time stamp and target are dim, the level is green, and each is followed by
  // a reset code.
  EXPECT_EXIT(
      {
        ::unsetenv("ZORL_LOG");
        ::setenv("NO_COLOR", "", 1);
        install_from_environment();
        info(kMain, "shown");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\x1b\\[2m[0-9T:.Z-]+\x1b\\[0m \x1b\\[32m INFO\x1b\\[0m \x1b\\[2mzorl_link:\x1b\\[0m "
      "shown\n$");
}

}  // namespace
}  // namespace zorl::log
