// The replies of calls over standard streams, as an agent and a TUI meet them: no reply
// waits for another call, whether that call waits for a person or the TUI writes one reply
// at a time; what batches gather while they wait, what replies being read hold, and what
// a reply dropped as too long held are bounded, and the other calls are answered.

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/client/reply_gate.h"
#include "link/client/tui_client.h"
#include "link/mcp/session.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"
#include "tests/support/serial_tui.h"
#include "tests/support/transactions_reply.h"
#include "tests/support/wait_until.h"

namespace zorl::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryTells = false;  // the sanitizer's quarantine keeps what is freed
#else
constexpr bool kMemoryTells = true;
#endif

constexpr std::size_t kMiB = 1024 * 1024;

const std::string kBalance = R"({"type":"wallet_balance","request_id":"r","sol":"2.5"})"
                             "\n";

bool is_send(const std::string& request) {
  return request.find("wallet_send") != std::string::npos;
}

json send_call(int id) {
  return tool_call(id, "wallet_send",
                   json{{"wallet", "w1"}, {"recipient", "R1"}, {"amount", "1.5"}, {"slk", "S"}});
}

json long_call(int id) { return tool_call(id, "wallet_transactions", json{{"wallet", "long"}}); }

// Reads answers until `done` holds of those read, or kPatience passes; every answer read
// is kept by its id (a batch's by its first element's).
struct Answers {
  std::map<long, json> by_id;
  bool read_until(StdioPeer& server, const std::function<bool()>& done) {
    while (!done()) {
      auto line = server.read_line();
      if (!line) return false;
      json answer = json::parse(*line, nullptr, false);
      if (answer.is_array()) {
        by_id[answer[0].value("id", -1L)] = answer;
      } else {
        by_id[answer.value("id", -1L)] = answer;
      }
    }
    return true;
  }
  bool has(long id) const { return by_id.count(id) != 0; }
};

// Whether every thread of process `pid` sleeps: its loop has nothing it can do now.
bool all_asleep(pid_t pid) {
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] != 'S') return false;
  }
  return !error;
}

struct WaitingBatchCase {
  std::string name;
  int long_answers_in_batch;  // beside the held send
};

void PrintTo(const WaitingBatchCase& c, std::ostream* os) { *os << c.name; }

class WaitingBatch : public ::testing::TestWithParam<WaitingBatchCase> {};

INSTANTIATE_TEST_SUITE_P(ReplyGate, WaitingBatch,
                         ::testing::Values(WaitingBatchCase{"with_long_answers", 4},
                                           WaitingBatchCase{"alone", 0}),
                         [](const auto& info) { return info.param.name; });

// A batch whose send waits for the person holds back no later call: while the agent reads,
// the calls after it are answered as their replies come, and the batch once the person
// acts.
TEST_P(WaitingBatch, HoldsBackNoLaterCallWhileTheAgentReads) {
  const WaitingBatchCase& c = GetParam();
  FakeTui tui;
  const std::string reply = zorl::testing::transactions_reply(900 * 1000);
  tui.answer_with([&reply](const std::string& request) {
    return std::optional<std::string>(is_send(request) ? kBalance : reply);
  });
  tui.hold_only(is_send);
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}});
  server.handshake();

  json batch = json::array({send_call(1)});
  for (int i = 0; i < c.long_answers_in_batch; ++i) batch.push_back(long_call(2 + i));
  server.send(batch);
  ASSERT_TRUE(tui.wait_for_requests(1 + c.long_answers_in_batch));
  constexpr int kLater = 4;
  for (int id = 101; id < 101 + kLater; ++id) server.send(long_call(id));

  Answers answers;
  ASSERT_TRUE(answers.read_until(server,
                                 [&] {
                                   for (int id = 101; id < 101 + kLater; ++id) {
                                     if (!answers.has(id)) return false;
                                   }
                                   return true;
                                 }))
      << answers.by_id.size() << " answered while the send waited";
  EXPECT_EQ(tui.held(), 1u);
  EXPECT_FALSE(answers.has(1));
  for (int id = 101; id < 101 + kLater; ++id) {
    EXPECT_TRUE(answers.by_id[id]["result"]["content"][0]["text"].is_string()) << id;
  }

  tui.release();
  ASSERT_TRUE(answers.read_until(server, [&] { return answers.has(1); }));
  EXPECT_EQ(answers.by_id[1].size(), static_cast<std::size_t>(1 + c.long_answers_in_batch));
}

// A TUI with one writer and blocking writes sends the next reply only once the one it is
// writing is read: the batch's send is approved behind a later call's long reply, which
// must be read though the batch has gathered long answers.
TEST(ReplyGateOverStdio, ATuiThatWritesOneReplyAtATimeIsAlwaysReadOn) {
  const std::string reply = zorl::testing::transactions_reply(900 * 1000);
  SerialTui tui(
      [&reply](const std::string& request) {
        return is_send(request) ? std::nullopt : std::optional<std::string>(reply);
      },
      [](const std::string&) { return kBalance; });
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}});
  server.handshake();

  server.send(json::array({send_call(1), long_call(2), long_call(3)}));
  const auto deadline = Clock::now() + kPatience;
  ASSERT_TRUE(wait_until(deadline, [&] { return tui.requests() == 3; })) << tui.requests();
  server.send(long_call(4));
  Answers answers;
  ASSERT_TRUE(answers.read_until(server, [&] { return answers.has(4); }))
      << "the single call was not answered while the batch waited";
  EXPECT_EQ(tui.held(), 1u);

  tui.release();  // the person approves
  ASSERT_TRUE(answers.read_until(server, [&] { return answers.has(1); }));
  EXPECT_EQ(answers.by_id[1].size(), 3u);
}

// Batches whose send waits for the person, each gathering many answers at once: past the
// total of what batches gather, standard input is not read, so the server holds the total
// and a batch at most however many such batches the agent sends; every answer still comes
// once the person acts, each batch once.
TEST(ReplyGateOverStdio, BatchesThatWaitGatherNoMoreThanTheirTotalAndABatch) {
  FakeTui tui;
  tui.answer_always(kBalance);
  tui.hold_only(is_send);
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}});
  server.handshake();
  const std::size_t list_answer = server.ask(request(0, "tools/list")).dump().size() + 1;
  const long before_kb = process_status(server.pid()).peak_resident_kb;

  constexpr int kLists = 255;
  const std::size_t gathered_per_batch = kLists * list_answer;
  const std::size_t total = client::ReplyBounds{0}.gathered;
  // Enough batches that, taken all, they would hold half as much again as the total.
  const int batches = static_cast<int>(3 * total / (2 * gathered_per_batch)) + 2;
  // An answer is counted by the room its text takes, up to twice its length.
  const int taken_at_least = static_cast<int>(total / (2 * gathered_per_batch));
  std::string lines;
  for (int b = 1; b <= batches; ++b) {
    json batch = json::array({send_call(1000 * b)});
    for (int i = 1; i <= kLists; ++i) batch.push_back(request(1000 * b + i, "tools/list"));
    lines += batch.dump() + '\n';
  }
  std::thread writer([&] { server.send_bytes(lines); });
  // Whatever ends the test, the writer ends too: the server is killed before it is joined.
  struct Joined {
    StdioPeer& server;
    std::thread& writer;
    ~Joined() {
      if (!writer.joinable()) return;
      server.kill();
      writer.join();
    }
  } joined{server, writer};
  // Making a batch's answers is slow under the sanitizers: a generous deadline.
  const auto deadline = Clock::now() + 9 * kPatience;
  // The server has stopped reading once it sleeps with its input pipe full (short of a
  // page), having taken at least as many batches as fill the total.
  const int capacity = ::fcntl(server.input_fd(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  auto unread = [&] {
    int bytes = 0;
    return ::ioctl(server.input_fd(), FIONREAD, &bytes) == 0 ? bytes : -1;
  };
  ASSERT_TRUE(wait_until(deadline,
                         [&] {
                           return tui.held() >= static_cast<std::size_t>(taken_at_least) &&
                                  unread() >= capacity - 4096 && all_asleep(server.pid());
                         }))
      << "standard input still read: " << tui.held() << " of " << batches << " batches taken";
  EXPECT_LE(tui.held(), total / gathered_per_batch + 2);
  if (kMemoryTells) {
    const long grown_kb = process_status(server.pid()).peak_resident_kb - before_kb;
    // The total, one batch being taken, and what making their answers costs.
    EXPECT_LE(grown_kb, static_cast<long>((total + 2 * gathered_per_batch + 32 * kMiB) / 1024))
        << tui.held() << " batches taken";
  }

  // The person acts on each send as it comes; the agent reads every batch, once.
  std::map<long, int> answered;
  for (int b = 1; b <= batches; ++b) {
    tui.release();
    tui.hold_only(is_send);
    std::optional<std::string> line = server.read_line();
    ASSERT_TRUE(line) << b - 1 << " of " << batches << " batches answered";
    json batch = json::parse(*line);
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(kLists + 1));
    ++answered[batch[0]["id"].get<long>()];
  }
  writer.join();
  if (kMemoryTells) {
    const long grown_kb = process_status(server.pid()).peak_resident_kb - before_kb;
    EXPECT_LE(grown_kb, static_cast<long>((total + 2 * gathered_per_batch + 32 * kMiB) / 1024))
        << batches << " batches of " << gathered_per_batch << " bytes";
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(batches));
  for (const auto& [id, times] : answered) EXPECT_EQ(times, 1) << "batch " << id;
}

// A TUI that begins many replies and sends each on without a line feed: the replies being
// read hold their total and one line at most, the call with the largest is ended with an
// error that says why, and the other calls are answered meanwhile.
TEST(ReplyGateOverStdio, TricklingRepliesHoldTheirTotalAndALineAndOthersAreAnswered) {
  constexpr int kTrickling = 64;
  constexpr int kOthers = 8;
  FakeTui tui;
  tui.answer_always(kBalance);
  // Each begins its reply with a byte.
  tui.stall_when(
      [](const std::string& request) { return request.find("trickle") != std::string::npos; }, "x");
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}});
  server.handshake();
  const long before_kb = process_status(server.pid()).peak_resident_kb;

  for (int id = 1; id <= kTrickling; ++id) {
    server.send(tool_call(id, "wallet_balance", json{{"wallet", "trickle"}}));
  }
  ASSERT_TRUE(wait_until(Clock::now() + kPatience, [&] { return tui.stalled() == kTrickling; }))
      << tui.stalled();
  // Then sends each on, up to a piece past the line limit.
  tui.resume_stalled(std::string(kMiB / 4, 'x'), 4 * client::kReplyLineLimit / kMiB + 1);
  for (int id = 101; id <= 100 + kOthers; ++id) {
    server.send(tool_call(id, "wallet_balance", json{{"wallet", "w1"}}));
  }
  Answers answers;
  ASSERT_TRUE(answers.read_until(
      server,
      [&] { return answers.by_id.size() == static_cast<std::size_t>(kTrickling + kOthers); }))
      << answers.by_id.size() << " answered";
  for (int id = 101; id <= 100 + kOthers; ++id) {
    EXPECT_EQ(answers.by_id[id]["result"]["isError"], false) << answers.by_id[id].dump();
  }
  // Each trickling call ends one way or the other: ended for the total, or failed at the
  // line limit; so many sent on at once pass the total, and some are ended.
  int ended = 0;
  for (int id = 1; id <= kTrickling; ++id) {
    const json& answer = answers.by_id[id];
    if (answer.contains("error")) {
      ++ended;
      EXPECT_EQ(answer["error"]["message"], mcp::kRepliesTooLargeText);
    } else {
      EXPECT_EQ(answer["result"]["content"][0]["text"],
                "ERROR: Could not reach ZORL TUI: reply line longer than 16777216 bytes");
    }
  }
  EXPECT_GE(ended, 1);
  if (kMemoryTells) {
    const long grown_kb = process_status(server.pid()).peak_resident_kb - before_kb;
    // The total and one line (a line's buffer may be twice its length as it grows).
    const std::size_t at_most =
        client::ReplyBounds{0}.reading + 2 * client::kReplyLineLimit + 32 * kMiB;
    EXPECT_LE(grown_kb, static_cast<long>(at_most / 1024));
  }
}

// A reply dropped as too long is memory given back, as a reply decoded is.
TEST(ReplyGateOverStdio, RepliesDroppedAsTooLongGiveTheirMemoryBack) {
  FakeTui tui;
  tui.answer_repeated(std::string(kMiB, 'x'), client::kReplyLineLimit / kMiB + 1);
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}});
  server.handshake();
  const long before_kb = resident_kb(server.pid());
  for (int id = 1; id <= 2; ++id) {
    EXPECT_EQ(server.ask(tool_call(id, "wallet_list"))["result"]["content"][0]["text"],
              "ERROR: Could not reach ZORL TUI: reply line longer than 16777216 bytes");
  }
  if (!kMemoryTells) return;
  const auto deadline = Clock::now() + kPatience;
  EXPECT_TRUE(wait_until(deadline, [&] { return resident_kb(server.pid()) - before_kb < 8192; }))
      << resident_kb(server.pid()) - before_kb << " kB more than before";
}

// A line holding only a carriage return is a blank line: it gets no answer.
TEST(StdioBlankLines, ALineHoldingOnlyACarriageReturnGetsNoAnswer) {
  StdioPeer server;
  server.handshake();
  server.send_bytes("\r\n");
  EXPECT_EQ(server.ask(request(7, "ping")), empty_result(7));
}

}  // namespace
}  // namespace zorl::testing
