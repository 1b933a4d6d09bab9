/*
 * Drives Logger end to end into a PipeCapture. Each event passes a filter built by parse_filter,
 * is stamped by a fixed clock, and is written to the pipe, whose full text finish() returns after
 * the writers are done. One test checks which events a filter lets through; the other checks that
 * lines from many threads arrive whole.
 */
#include "link/log/logger.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/log/pipe_capture.h"

namespace zorl::log {
namespace {

using namespace std::chrono;

// The clock returns one fixed instant, so every timestamp is a known string; the time of day is
// zero apart from the 12345 microseconds.
std::optional<TimePoint> fixed_clock() { return sys_days{2024y / March / 5} + 12345us; }

// Colour is off so captured text compares byte for byte. Only the filter member of parse_filter's
// result is used.
Logger make_logger(std::string_view filter, int fd) {
  return Logger(Config{
      .filter = parse_filter(filter).filter, .colour = false, .fd = fd, .clock = fixed_clock});
}

TEST(Logger, WritesOnlyEventsThatPassTheFilter) {
  testing::PipeCapture capture;
  // Only the socket target is switched off. Yet the Debug event from kMain and the Error from
  // "hyper", a target outside zorl_link, are hidden as well, so only the tools line remains.
  const Logger logger = make_logger("zorl_link::socket=off", capture.fd());
  const Field wallet{"wallet", "main", true};
  logger.event(Level::Info, kSocket, "TUI response: Error", {});
  logger.event(Level::Info, kTools, "wallet_balance request", {&wallet, 1});
  logger.event(Level::Debug, kMain, "hidden", {});
  logger.event(Level::Error, "hyper", "hidden", {});
  EXPECT_EQ(
      capture.finish(),
      "2024-03-05T00:00:00.012345Z  INFO zorl_link::tools: wallet_balance request wallet=main\n");
}

// Lines far longer than a pipe's atomic write size, from many threads at once: each must
// arrive whole, never cut by another thread's line.
TEST(Logger, ConcurrentWritersNeverInterleaveWithinALine) {
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 100;
  // 20000 bytes is far past a pipe's atomic write size, so a line written in pieces could be cut
  // by another thread's line.
  constexpr std::size_t kPayload = 20000;

  testing::PipeCapture capture;
  // "trace" lets every level through, so no line here is filtered out.
  const Logger logger = make_logger("trace", capture.fd());
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&logger, t] {
      // Each thread fills its payload with its own letter, so a line holding two letters shows an
      // interleave.
      const std::string payload(kPayload, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesPerThread; ++i) {
        const std::string index = std::to_string(i);
        const Field field{"line", index, true};
        logger.event(Level::Info, "load", payload, {&field, 1});
      }
    });
  }
  for (auto& writer : writers) writer.join();

  std::istringstream lines(capture.finish());
  std::set<std::pair<char, int>> seen;
  const std::string prefix = "2024-03-05T00:00:00.012345Z  INFO load: ";
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    const char letter = line[prefix.size()];
    ASSERT_GE(letter, 'a');
    ASSERT_LT(letter, 'a' + kThreads);
    // The whole payload must be one run of the same letter; a cut-in from another thread would
    // break it.
    ASSERT_EQ(line.substr(prefix.size(), kPayload), std::string(kPayload, letter));
    const std::string rest = line.substr(prefix.size() + kPayload);
    ASSERT_EQ(rest.substr(0, 6), " line=");
    // Each (letter, index) pair must be new. Together with the count check below, this proves each
    // line arrived exactly once.
    EXPECT_TRUE(seen.emplace(letter, std::stoi(rest.substr(6))).second) << "line repeated";
  }
  EXPECT_EQ(seen.size(), std::size_t{kThreads} * kLinesPerThread);
}

}  // namespace
}  // namespace zorl::log
