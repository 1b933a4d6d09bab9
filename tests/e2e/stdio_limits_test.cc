// What a stdio agent cannot make the server hold: a line longer than the message limit is
// refused as soon as it passes the limit and the rest of it is dropped unread, a batch
// longer than the batch limit is refused whole, and an agent that stops reading its
// answers makes the server stop reading its requests.

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/mcp/jsonrpc.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/process_status.h"

namespace zorl::testing {
namespace {

using mcp::kMessageLimit;
using nlohmann::json;

// How much a server may grow in these tests: a few megabytes, far below what the input
// would take if it were kept.
constexpr long kBoundedGrowthKb = 16 * 1024;

// The address sanitizer keeps freed memory in quarantine and adds its own, so peak memory
// tells something only in an ordinary build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif

// Peak memory of the server since it started, in kB.
long peak_kb(const StdioPeer& server) { return process_status(server.pid()).peak_resident_kb; }

// A ping of exactly `size` bytes (line feed not counted).
std::string ping_of_size(int id, std::size_t size) {
  std::string line = request(id, "ping", json{{"pad", ""}}).dump();
  line.insert(line.find("\"pad\":\"") + 7, size - line.size(), 'x');
  return line;
}

json too_large() {
  return {{"jsonrpc", "2.0"},
          {"id", nullptr},
          {"error", {{"code", -32600}, {"message", std::string(mcp::kMessageTooLargeText)}}}};
}

TEST(StdioLimits, ALineUpToTheLimitIsServedAndOneByteMoreIsRefused) {
  StdioPeer server;
  server.handshake();
  struct Case {
    std::size_t size;
    bool served;
  };
  int id = 1;
  for (const Case& c : {Case{kMessageLimit, true}, Case{kMessageLimit + 1, false},
                        Case{kMessageLimit - 1, true}, Case{3 * kMessageLimit, false}}) {
    SCOPED_TRACE(c.size);
    server.send_line(ping_of_size(id, c.size));
    json answer = server.read_message();
    if (c.served) {
      EXPECT_EQ(answer, json({{"jsonrpc", "2.0"}, {"id", id}, {"result", json::object()}}));
    } else {
      EXPECT_EQ(answer, too_large());
    }
    ++id;
  }
  // The server goes on.
  EXPECT_EQ(server.ask(request(id, "ping"))["id"], id);
}

// A batch answers as one array, so its length bounds what one line can make the server
// hold; a longer one is refused whole and none of it runs.
TEST(StdioLimits, ABatchUpToTheLimitIsServedAndOneMessageMoreIsRefused) {
  StdioPeer server;
  server.handshake();
  for (std::size_t size : {mcp::kBatchLimit, mcp::kBatchLimit + 1, mcp::kBatchLimit - 1,
                           20 * mcp::kBatchLimit, mcp::kBatchLimit}) {
    SCOPED_TRACE(size);
    server.send(batch_of(size, "tools/list"));
    json answer = server.read_message();
    if (size <= mcp::kBatchLimit) {
      ASSERT_TRUE(answer.is_array()) << answer.dump().substr(0, 200);
      ASSERT_EQ(answer.size(), size);
      EXPECT_EQ(answer.back()["id"], size);
      EXPECT_EQ(answer.back()["result"]["tools"].size(), 17u);
    } else {
      const json refused = {
          {"jsonrpc", "2.0"},
          {"id", nullptr},
          {"error",
           {{"code", -32600}, {"message", "Invalid Request: batch longer than 256 messages"}}}};
      // Compared whole, shown cut: a batch's answers would fill the screen.
      EXPECT_TRUE(answer == refused) << answer.dump().substr(0, 200);
    }
  }
  EXPECT_EQ(server.ask(request(7, "ping"))["id"], 7);
}

TEST(StdioLimits, AHugeLineIsRefusedBeforeItEndsAndIsNeverKept) {
  StdioPeer server;
  server.handshake();
  const long before_kb = peak_kb(server);
  const std::string chunk(1 << 20, 'x');
  server.send_bytes("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"params\":{\"pad\":\"");
  server.send_bytes(chunk);
  server.send_bytes(chunk);
  // Refused once the limit has passed, while the line is still open.
  EXPECT_EQ(server.read_message(), too_large());
  for (int i = 0; i < 62; ++i) server.send_bytes(chunk);
  server.send_bytes("\"}}\n");
  EXPECT_EQ(server.ask(request(6, "ping"))["id"], 6);
  if (kMemoryTells) {
    EXPECT_LT(peak_kb(server) - before_kb, kBoundedGrowthKb);
  }
}

struct FloodCase {
  std::string name;
  std::string method;
  int requests;
  int per_write;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class StdioFlood : public ::testing::TestWithParam<FloodCase> {};

// Short requests with short answers, and short requests whose answers are long (the tool
// list, some 15 kB): a thousand of the latter fit in one read, and the bound holds
// between the lines of one read as well. Those are written at once, so the first read
// finds the pipe full.
INSTANTIATE_TEST_SUITE_P(Answers, StdioFlood,
                         ::testing::Values(FloodCase{"pings", "ping", 100000, 1000},
                                           FloodCase{"tool_lists", "tools/list", 5000, 5000}),
                         [](const auto& info) { return info.param.name; });

TEST_P(StdioFlood, AnAgentThatStopsReadingStopsTheServerReadingUntilItReadsAgain) {
  const FloodCase& c = GetParam();
  StdioPeer server;
  server.handshake();
  const long before_kb = peak_kb(server);
  std::atomic<int> sent{0};
  std::thread writer([&] {
    std::string lines;
    for (int i = 0; i < c.requests; i += c.per_write) {
      lines.clear();
      for (int k = i; k < i + c.per_write; ++k) lines += request(k, c.method).dump() + "\n";
      server.send_bytes(lines);
      if (::testing::Test::HasFatalFailure()) return;  // the server is gone
      sent = i + c.per_write;
    }
  });
  // Wait until the writer makes no more progress: the server has stopped reading. A stop
  // shows only as time without progress, so this sleep stands for that time on purpose:
  // half a second, in which a server that still reads takes many writes.
  for (int seen = -1; seen != sent.load();) {
    seen = sent.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_LT(sent.load(), c.requests) << "the server read everything without being read";
  if (kMemoryTells) {
    EXPECT_LT(peak_kb(server) - before_kb, kBoundedGrowthKb);
  }

  // The agent reads: every answer comes, in order, and the server reads on.
  // A wrong or missing answer fails the test without leaving while the writer runs: the
  // server is killed, so that a writer blocked on it fails too, and the writer is joined.
  bool all_answered = true;
  for (int i = 0; i < c.requests && all_answered; ++i) {
    auto line = server.read_line();
    json answer = line ? json::parse(*line, nullptr, false) : json();
    if (!answer.is_object() || answer.value("id", json()) != i) {
      ADD_FAILURE() << "answer " << i << " wrong or missing: " << line.value_or("(none)");
      server.kill();
      all_answered = false;
    }
  }
  writer.join();
  if (!all_answered) return;
  if (kMemoryTells) {
    EXPECT_LT(peak_kb(server) - before_kb, kBoundedGrowthKb);
  }
}

// Once its input has ended the server writes what it still owes only while the agent
// takes it: one that never reads again does not keep it running.
TEST(StdioLimits, AnAgentThatNeverReadsAgainDoesNotKeepTheServerFromEnding) {
  StdioPeer server;
  server.handshake();
  // About 600 kB of answers, far more than the output pipe holds.
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += request(i, "tools/list").dump() + "\n";
  server.send_bytes(lines);
  server.close_input();
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zorl::testing
