// Log lines on their way to a descriptor: a reader that stops draining never holds the
// writer, lines stay whole, the queue stays bounded, and the loss is reported once.

#include "link/log/line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/log/logger.h"
#include "tests/log/pipe_capture.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace zorl::log {
namespace {

using zorl::testing::wait_until;

// How long a reader that drains the pipe may take to drain the queue.
constexpr std::chrono::seconds kPatience{20};

// Tries the queued lines again until none waits; false when they still wait at the end
// of the patience.
bool drained(LineOutput& output) {
  return wait_until(std::chrono::steady_clock::now() + kPatience,
                    [&] { return output.retry() == Backlog::None; });
}

std::string numbered_line(int n) {
  char text[128];
  std::snprintf(text, sizeof text, "line %06d %s\n", n, std::string(80, 'x').c_str());
  return text;
}

std::string warning(std::uint64_t dropped) { return "dropped " + std::to_string(dropped) + "\n"; }

TEST(LineOutput, AFullPipeQueuesToTheBoundThenDropsWholeLinesAndReportsThemOnce) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  LineOutput output(ends[1], warning);
  // Three times what the pipe and the queue hold together: the writes must return
  // although nothing reads, or the test hangs here.
  const int total = static_cast<int>(3 * (kQueuedLogBytes + 65536) / numbered_line(0).size());
  for (int i = 0; i < total; ++i) output.write_now(numbered_line(i));
  const std::uint64_t dropped = output.dropped();
  EXPECT_GT(dropped, 0u);
  // What waits is bounded: the pipe's capacity and the queue, not every line written.
  EXPECT_LT(total - static_cast<int>(dropped),
            static_cast<int>((kQueuedLogBytes + 1024 * 1024) / numbered_line(0).size()));

  // The reader comes back: the queue drains, the warning follows once, new lines after.
  zorl::testing::Drain reader(ends[0]);
  ASSERT_TRUE(drained(output));
  output.write_now(numbered_line(total));
  output.write_now(numbered_line(total + 1));
  ASSERT_TRUE(drained(output));
  ::close(ends[1]);
  reader.join();

  std::istringstream lines(reader.text());
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line + "\n");
  const std::size_t kept = total - dropped;
  ASSERT_EQ(got.size(), kept + 3);
  for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(got[i], numbered_line(static_cast<int>(i)));
  EXPECT_EQ(got[kept], warning(dropped));
  EXPECT_EQ(got[kept + 1], numbered_line(total));
  EXPECT_EQ(got[kept + 2], numbered_line(total + 1));
  EXPECT_EQ(output.retry(), Backlog::None);
}

// A reader that takes lines steadily, a little slower than they come: the queue never
// empties, and what it holds must still be only what waits, not all that went through.
TEST(LineOutput, AReaderSlightlySlowerThanTheLinesKeepsTheQueueWithinItsBound) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  // A small pipe, so that the reader's lag soon passes what the pipe itself holds.
  ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
  LineOutput output(ends[1], warning);
  const std::size_t line_size = numbered_line(0).size();
  const int total = static_cast<int>(8 * kQueuedLogBytes / line_size);
  std::string received;
  double allowed = 0;  // what the reader may have taken so far: 0.997 of what was written
  std::size_t most_held = 0;
  for (int i = 0; i < total;) {
    std::string lines;
    for (int k = 0; k < 40 && i < total; ++k, ++i) lines += numbered_line(i);
    output.write_now(lines);
    allowed += 0.997 * static_cast<double>(lines.size());
    char buffer[65536];
    while (received.size() + 1 < allowed) {
      std::size_t want =
          std::min(sizeof buffer, static_cast<std::size_t>(allowed) - received.size());
      ssize_t n = ::read(ends[0], buffer, want);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    most_held = std::max(most_held, output.held_bytes());
  }
  EXPECT_LE(most_held, kQueuedLogBytes + line_size);
  EXPECT_EQ(output.dropped(), 0u);  // the reader fell behind by far less than the bound

  // Every line arrives whole and in order once the reader catches up.
  for (int spins = 0; output.retry() != Backlog::None || received.size() < total * line_size;) {
    char buffer[65536];
    ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    ASSERT_LT(++spins, 1000000);
  }
  ASSERT_EQ(received.size(), total * line_size);
  for (int i = 0; i < total; ++i) {
    ASSERT_EQ(received.compare(i * line_size, line_size, numbered_line(i)), 0) << i;
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(Batch, GathersAThreadsLinesUntilFlushedThenWritesThemInOneGo) {
  testing::PipeCapture capture;
  const Logger logger(
      Config{.filter = parse_filter("").filter, .colour = false, .fd = capture.fd(), .clock = [] {
               return std::optional<TimePoint>();
             }});
  int first_lines = 0;
  {
    Batch batch(logger, [&] { ++first_lines; });
    logger.event(Level::Info, kTools, "wallet_balance request", {});
    logger.event(Level::Info, kSocket, "Sending plain request (no SLK)", {});
    EXPECT_EQ(first_lines, 1);
    std::thread other([&] { logger.event(Level::Info, kMain, "from another thread", {}); });
    other.join();
    batch.flush();
    logger.event(Level::Error, kTools, "after the flush", {});
    EXPECT_EQ(first_lines, 2);
  }
  EXPECT_EQ(capture.finish(),
            "<unknown time>  INFO zorl_link: from another thread\n"
            "<unknown time>  INFO zorl_link::tools: wallet_balance request\n"
            "<unknown time>  INFO zorl_link::socket: Sending plain request (no SLK)\n"
            "<unknown time> ERROR zorl_link::tools: after the flush\n");
}

TEST(Batch, PastItsBoundABatchIsWrittenWithoutWaitingForItsFlush) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 4 * kBatchBytes), static_cast<int>(4 * kBatchBytes));
  const Logger logger(Config{.filter = parse_filter("").filter, .colour = false, .fd = ends[1]});
  const std::string message(1000, 'm');
  std::string read;
  {
    Batch batch(logger, nullptr);
    // One turn of a loop that logs far more than a batch holds.
    for (std::size_t logged = 0; logged < 2 * kBatchBytes; logged += message.size()) {
      logger.event(Level::Info, kMain, message, {});
    }
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      read.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ASSERT_GE(read.size(), kBatchBytes);
  EXPECT_EQ(read.back(), '\n');  // whole lines only
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace zorl::log
