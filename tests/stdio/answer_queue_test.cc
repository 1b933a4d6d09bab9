// Answers on their way to an agent that does not read them: the bound counts the memory
// the waiting answers really hold, whatever room each answer was made with, and every
// answer still arrives, whole and in order, once the agent reads.

#include "link/stdio/answer_queue.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/heap_count.h"
#include "tests/support/pipe.h"

namespace zorl::stdio {
namespace {

using testing::allocated_bytes;
using testing::kHeapCountTells;

// A small bound, so that a test passes it with few answers.
constexpr std::size_t kBound = 256 * 1024;

// The room the session's answers are made with: most are far shorter.
constexpr std::size_t kAnswerRoom = 512;

// Answer `id`, `size` bytes with its line feed, made as the session makes its answers:
// room reserved first, the text written into it.
std::string answer_line(int id, std::size_t size) {
  std::string line;
  line.reserve(std::max(size, kAnswerRoom));
  line.append(R"({"jsonrpc":"2.0","id":)").append(std::to_string(id)).append(R"(,"result":")");
  line.append(size - line.size() - 3, 'x').append("\"}\n");
  return line;
}

// A pipe whose writing end never blocks, as the server's standard output.
struct Pipe : testing::Pipe {
  Pipe() { testing::set_non_blocking(write_end); }
};

struct UnreadCase {
  std::string name;
  std::size_t answer_size;
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

class UnreadAnswers : public ::testing::TestWithParam<UnreadCase> {};

// A ping's answer far shorter than its room, a tool list's longer than it, and one
// answer longer than the bound itself.
INSTANTIATE_TEST_SUITE_P(Sizes, UnreadAnswers,
                         ::testing::Values(UnreadCase{"pings", 42}, UnreadCase{"tool_lists", 15000},
                                           UnreadCase{"past_the_bound", 3 * kBound / 2}),
                         [](const auto& info) { return info.param.name; });

TEST_P(UnreadAnswers, HoldNoMoreMemoryThanTheBoundCountsAndAllArriveOnceRead) {
  const std::size_t size = GetParam().answer_size;
  Pipe pipe;
  AnswerQueue queue(pipe.write_end, kBound);

  // Answers come, as the reader takes requests, until the queue is full; the pipe takes
  // some first.
  const long before = allocated_bytes();
  int sent = 0;
  while (!queue.full() && sent < 100000) {
    ASSERT_NE(queue.send(answer_line(sent, size)), proto::IoProgress::Failed);
    ++sent;
  }
  ASSERT_TRUE(queue.full()) << "an output that takes nothing never filled the queue";
  const long grown = allocated_bytes() - before;
  const std::size_t held = queue.held_bytes();
  if (kHeapCountTells) {
    // The count is the truth: the memory taken is what the queue says it holds...
    EXPECT_LE(grown, static_cast<long>(held) + 4096) << held << " bytes counted";
    // ...and that is the bound, passed by no more than the last answer and the rounding
    // up to whole blocks of storage (far smaller than 64 KiB).
    EXPECT_LE(held, kBound + size + 64 * 1024);
  }

  // The agent reads: every answer arrives, whole and in order. (No assertion may leave
  // before the writing end is closed: the reader waits for the end of the pipe.)
  zorl::testing::Drain agent(std::exchange(pipe.read_end, -1));
  bool flowing = true;
  while (!queue.empty() && flowing) {
    pollfd ready{pipe.write_end, POLLOUT, 0};
    flowing = ::poll(&ready, 1, 20000) == 1 && queue.write_waiting() != proto::IoProgress::Failed;
  }
  ::close(std::exchange(pipe.write_end, -1));
  EXPECT_TRUE(flowing) << "the queue stopped draining";
  EXPECT_EQ(queue.held_bytes(), 0u);
  agent.join();
  std::string expected;
  for (int id = 0; id < sent; ++id) expected += answer_line(id, size);
  EXPECT_EQ(agent.text().size(), expected.size());
  EXPECT_TRUE(agent.text() == expected) << "answers lost, cut or out of order";
}

// An output that fails drops what waits and says why; nothing is written after it.
TEST(AnswerQueue, AFailedOutputDropsWhatWaitsAndTellsWhy) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  Pipe pipe;
  AnswerQueue queue(pipe.write_end, kBound);
  while (queue.send(answer_line(1, 15000)) == proto::IoProgress::Done) {
  }
  EXPECT_FALSE(queue.empty());
  ::close(std::exchange(pipe.read_end, -1));
  EXPECT_EQ(queue.write_waiting(), proto::IoProgress::Failed);
  EXPECT_EQ(queue.error(), EPIPE);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.held_bytes(), 0u);
  EXPECT_EQ(queue.send(answer_line(2, 42)), proto::IoProgress::Failed);
  EXPECT_TRUE(queue.empty());
  ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace zorl::stdio
