// A burst of tool calls with long answers, all running at once while the agent reads none
// of them: what the session holds for it stays within the answers' bound and the few
// replies read at once, however many calls there are, the replies left wait with the TUI,
// and once the agent reads every call is answered, once. The calls that wait for the TUI
// are bounded too: a call past the bound is refused at once.

#include "link/stdio/stdio_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "link/runtime/call_limit.h"
#include "link/tools/tool_server.h"
#include "tests/support/fake_tui.h"
#include "tests/support/heap_count.h"
#include "tests/support/mcp_messages.h"
#include "tests/support/pipe.h"
#include "tests/support/transactions_reply.h"

namespace zorl::stdio {
namespace {

using nlohmann::json;

using testing::allocated_bytes;
using testing::kHeapCountTells;
using testing::Pipe;

// A small bound, so that a few hundred calls pass it many times over.
constexpr std::size_t kBound = 64 * 1024;
constexpr int kCalls = 200;

// Each reply some 40 kB: short enough that the TUI's socket takes it whole, so every
// reply is written whether the session reads it or not.
constexpr std::size_t kReplyBytes = 40 * 1000;

// Long enough never to pass on a working session.
constexpr auto kPatience = std::chrono::seconds(20);

// One session in this process, over two pipes, with its loop run by the test: the test
// decides when the loop runs, so "the session has done all it can" is a loop with nothing
// left to run once every reply has been written.
class UnreadBurst : public ::testing::Test {
 protected:
  explicit UnreadBurst(std::size_t call_bound = runtime::waiting_call_limit(),
                       std::size_t gathered = client::ReplyBounds{kBound}.gathered) {
    if (const char* saved = std::getenv(kSocketVariable)) saved_socket_path_ = saved;
    ::setenv(kSocketVariable, tui_.path().c_str(), 1);
    testing::set_non_blocking(output_.read_end);
    session_.emplace(io_, std::make_shared<const tools::ToolServer>(), ending_,
                     Streams{input_.read_end, output_.write_end},
                     client::ReplyBounds{kBound, gathered}, call_bound);
    boost::asio::post(io_, [this] { session_->start(); });
  }

  ~UnreadBurst() override {
    ::close(std::exchange(input_.write_end, -1));
    run_until([&] { return ending_.ended(); });
    session_.reset();
    if (saved_socket_path_) {
      ::setenv(kSocketVariable, saved_socket_path_->c_str(), 1);
    } else {
      ::unsetenv(kSocketVariable);
    }
  }

  void send(const json& message) {
    const std::string line = message.dump() + "\n";
    ASSERT_EQ(::write(input_.write_end, line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
  }

  // Runs the loop until `done` holds; false once kPatience has passed without.
  template <class Condition>
  bool run_until(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      io_.run_one_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Runs everything the loop has to run until nothing is left.
  void settle() {
    while (io_.poll() > 0) {
    }
  }

  // The answer lines the agent has read, taking what the output holds now.
  std::vector<std::string>& answers() {
    char chunk[65536];
    for (ssize_t n; (n = ::read(output_.read_end, chunk, sizeof chunk)) > 0;) {
      read_.append(chunk, static_cast<std::size_t>(n));
    }
    for (auto end = read_.find('\n'); end != std::string::npos; end = read_.find('\n')) {
      lines_.push_back(read_.substr(0, end));
      read_.erase(0, end + 1);
    }
    return lines_;
  }

  // The handshake, then one call, read: the size of an answer and its text, and the
  // session's first allocations made.
  void warm_up() {
    tui_.answer_always(zorl::testing::transactions_reply(kReplyBytes));
    send(testing::initialize_request(0));
    send(testing::initialized_notification());
    send(call(0));
    ASSERT_TRUE(run_until([&] { return answers().size() == 2; }));
    answer_ = answers()[1].size() + 1;
    text_ = json::parse(answers()[1])["result"]["content"][0]["text"];
    ASSERT_GT(answer_, kReplyBytes / 2) << answers()[1].substr(0, 200);
    lines_.clear();
  }

  static json call(int id) {
    return testing::tool_call(id, "wallet_transactions", json{{"wallet", "main"}});
  }

  // Sends the messages, which make `calls` tool calls, and lets every call reach the TUI
  // and wait there; then the TUI writes every reply, and the session does all it can
  // without the agent reading. Returns the memory allocated meanwhile, the calls' own
  // while they wait aside.
  long burst(const std::vector<json>& messages, std::size_t calls) {
    tui_.hold();
    for (const json& message : messages) send(message);
    EXPECT_TRUE(run_until([&] { return tui_.held() == calls; })) << tui_.held();
    settle();
    const long before = allocated_bytes();
    const std::size_t all_written = tui_.replies_written() + calls;
    tui_.release();
    EXPECT_TRUE(run_until([&] { return tui_.replies_written() == all_written; }))
        << tui_.replies_written();
    settle();
    return allocated_bytes() - before;
  }

  // Checks an answer of the burst: a whole answer to a call.
  void expect_whole(const json& answer) {
    EXPECT_TRUE(answer["result"]["content"][0]["text"] == text_) << answer.dump().substr(0, 200);
  }

  // Checks every answer read, those in batches too, and tells how many times each id was
  // answered.
  std::map<long, int> answered_whole() {
    std::map<long, int> answered;
    for (const std::string& line : answers()) {
      const json answer = json::parse(line, nullptr, false);
      EXPECT_TRUE(answer.is_object() || answer.is_array()) << line.substr(0, 200);
      for (const json& one : answer.is_array() ? answer : json::array({answer})) {
        expect_whole(one);
        ++answered[one.value("id", -1L)];
      }
    }
    return answered;
  }

  static constexpr const char* kSocketVariable = "ZORL_SOCKET_PATH";
  testing::FakeTui tui_;
  std::optional<std::string> saved_socket_path_;
  boost::asio::io_context io_;
  Ending ending_;
  Pipe input_;
  Pipe output_;
  std::optional<StdioSession> session_;
  std::string read_;
  std::vector<std::string> lines_;
  std::size_t answer_ = 0;  // the length of an answer line
  json text_;               // the text of every answer
};

TEST_F(UnreadBurst, HoldsNoMoreThanTheBoundAndTheRepliesReadAtOnceAndAnswersEveryCall) {
  ASSERT_NO_FATAL_FAILURE(warm_up());
  std::vector<json> calls;
  for (int id = 1; id <= kCalls; ++id) calls.push_back(call(id));
  const long grown = burst(calls, kCalls);
  if (kHeapCountTells) {
    // The answers waiting pass the bound by at most those of the replies begun while it
    // held, and a block of their storage; the waiting calls hold a few hundred bytes each
    // to wait. The other replies are still with the TUI. A reply begins only while the
    // answers waiting and the replies begun a moment ago are within the bound, so the
    // bound over a reply's length, plus one, begin with their whole reply read; as many
    // again may have begun when only a first part of theirs had come.
    constexpr std::size_t kRepliesBegun = 2 * (kBound / kReplyBytes + 1);
    const std::size_t held_at_most =
        kBound + (kRepliesBegun + 1) * answer_ + 64 * 1024 + kCalls * 1024;
    EXPECT_LE(grown, static_cast<long>(held_at_most))
        << kCalls << " answers of " << answer_ << " bytes";
  }

  // The agent reads: every call is answered, once, with the whole text.
  ASSERT_TRUE(run_until([&] { return answers().size() == kCalls; }))
      << answers().size() << " of " << kCalls << " answered";
  std::map<long, int> answered;
  for (const std::string& line : answers()) {
    const json answer = json::parse(line, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << line.substr(0, 200);
    expect_whole(answer);
    ++answered[answer["id"].get<long>()];
  }
  ASSERT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(answered.begin()->first, 1);
  EXPECT_EQ(answered.rbegin()->first, kCalls);
  for (const auto& [id, times] : answered) EXPECT_EQ(times, 1) << "id " << id;
}

// A batch answers only once all its calls have: those whose replies wait behind the
// unread answers still get their turns once the agent reads, and the batch comes whole.
TEST_F(UnreadBurst, ABatchWhoseRepliesWaitIsAnsweredWholeOnceTheAgentReads) {
  ASSERT_NO_FATAL_FAILURE(warm_up());
  constexpr int kSingles = 40;
  constexpr int kBatch = 10;
  std::vector<json> messages;
  for (int id = 1; id <= kSingles; ++id) messages.push_back(call(id));
  json batch = json::array();
  for (int id = 101; id < 101 + kBatch; ++id) batch.push_back(call(id));
  messages.push_back(batch);
  burst(messages, kSingles + kBatch);

  ASSERT_TRUE(run_until([&] { return answers().size() == kSingles + 1; }))
      << answers().size() << " of " << kSingles + 1 << " answered";
  int singles = 0;
  for (const std::string& line : answers()) {
    const json answer = json::parse(line, nullptr, false);
    if (answer.is_array()) {
      ASSERT_EQ(answer.size(), static_cast<std::size_t>(kBatch));
      for (int i = 0; i < kBatch; ++i) {
        EXPECT_EQ(answer[i]["id"], 101 + i);
        expect_whole(answer[i]);
      }
    } else {
      expect_whole(answer);
      ++singles;
    }
  }
  EXPECT_EQ(singles, kSingles);
}

// The same session where what batches gather until their last answer comes is bounded
// at a few batches' worth.
class GatheredTotal : public UnreadBurst {
 protected:
  static constexpr std::size_t kGathered = 1024 * 1024;
  GatheredTotal() : UnreadBurst(runtime::waiting_call_limit(), kGathered) {}
};

// The answers batches gather while one of their calls waits count toward a total of their
// own: with the agent reading none, once the batches already taken pass it, the batch that
// has gathered most has its waiting call ended, with an error that says why, and leaves
// with its answers; so the session holds the total, a batch and the unread answers'
// bound at most. Here every batch's last reply comes late, so that all of them gather at
// once. Once the agent reads, every batch comes whole, each call answered once.
TEST_F(GatheredTotal, BatchesHoldNoMoreThanTheirTotalAndABatchAndTheLargestIsEnded) {
  ASSERT_NO_FATAL_FAILURE(warm_up());
  constexpr int kBatches = 6;
  constexpr int kPerBatch = 16;
  tui_.hold_only(
      [](const std::string& request) { return request.find("\"last\"") != std::string::npos; });
  // The warm-up's reply is counted once the TUI has seen it taken, which may come late.
  ASSERT_TRUE(run_until([&] { return tui_.replies_written() == 1; }));
  const long before = allocated_bytes();
  const std::size_t written = tui_.replies_written();
  for (int b = 1; b <= kBatches; ++b) {
    json batch = json::array();
    for (int i = 1; i < kPerBatch; ++i) batch.push_back(call(100 * b + i));
    batch.push_back(
        testing::tool_call(100 * b + kPerBatch, "wallet_transactions", json{{"wallet", "last"}}));
    send(batch);
  }
  const std::size_t early = kBatches * (kPerBatch - 1);
  ASSERT_TRUE(run_until([&] { return tui_.replies_written() == written + early; }))
      << tui_.replies_written() - written << " written";
  settle();
  ASSERT_GT(static_cast<std::size_t>(early) * answer_, kGathered) << "the batches pass the total";
  if (kHeapCountTells) {
    // The total, one batch, the unread answers' bound and the batches ended meanwhile in
    // the queue (each at most a batch), a couple of replies begun while it held, each in
    // the room it grew to (up to twice its length), and the waiting calls' few hundred
    // bytes each.
    const std::size_t held_at_most = kGathered + kBound + 3 * (kPerBatch + 2) * answer_ +
                                     64 * 1024 + kBatches * kPerBatch * 1024;
    EXPECT_LE(allocated_bytes() - before, static_cast<long>(held_at_most))
        << kBatches << " batches of " << kPerBatch << " answers of " << answer_ << " bytes";
  }
  tui_.release();

  ASSERT_TRUE(run_until([&] { return answers().size() == kBatches; }))
      << answers().size() << " of " << kBatches << " batches answered";
  int ended = 0;
  std::map<long, int> answered;
  for (const std::string& line : answers()) {
    const json batch = json::parse(line, nullptr, false);
    ASSERT_TRUE(batch.is_array()) << line.substr(0, 200);
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(kPerBatch));
    for (int i = 0; i < kPerBatch; ++i) {
      EXPECT_EQ(batch[i]["id"], batch[0]["id"].get<long>() + i);
      ++answered[batch[i]["id"].get<long>()];
      if (batch[i].contains("result")) {
        expect_whole(batch[i]);
        continue;
      }
      // Ended: the call that waited, and those of its batch whose replies had not begun.
      ended += i + 1 == kPerBatch ? 1 : 0;
      EXPECT_EQ(batch[i]["error"],
                json({{"code", -32000},
                      {"message",
                       "ended: the answers of this call's batch were too large to hold while it "
                       "waited; the person at the TUI may have acted on it"}}));
    }
  }
  EXPECT_GE(ended, 1);
  EXPECT_LT(ended, kBatches);
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kBatches * kPerBatch));
  for (const auto& [id, times] : answered) EXPECT_EQ(times, 1) << "id " << id;
}

// While the agent reads nothing, a lone call waits at the gate like any other, whether a
// batch made before it still waits or not: its reply, which the TUI's socket takes whole,
// stays unread there, and the session holds no more than the answers' bound and the few
// replies begun while it held, until the agent reads.
class LoneCall : public UnreadBurst, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(ReplyGate, LoneCall, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "after_a_waiting_batch" : "alone");
});

TEST_P(LoneCall, WaitsAtTheGateWhileTheAgentReadsNothing) {
  const bool after_batch = GetParam();
  ASSERT_NO_FATAL_FAILURE(warm_up());
  const std::string reply = zorl::testing::transactions_reply(kReplyBytes);
  const std::string lone_reply = zorl::testing::transactions_reply(3 * kReplyBytes);
  tui_.answer_with([&](const std::string& request) {
    return std::optional<std::string>(request.find("lone") != std::string::npos ? lone_reply
                                                                                : reply);
  });
  // The batch's first call waits on: its reply has begun and sends nothing more.
  tui_.stall_when(
      [](const std::string& request) { return request.find("stalled") != std::string::npos; }, "{");
  tui_.hold();
  constexpr int kFill = 10;  // their answers pass the bound
  for (int id = 1; id <= kFill; ++id) send(call(id));
  if (after_batch) {
    send(json::array(
        {testing::tool_call(20, "wallet_transactions", json{{"wallet", "stalled"}}), call(21)}));
  }
  send(testing::tool_call(30, "wallet_transactions", json{{"wallet", "lone"}}));
  const std::size_t held = kFill + (after_batch ? 1 : 0) + 1;
  ASSERT_TRUE(run_until([&] {
    return tui_.held() == held && tui_.stalled() == (after_batch ? 1u : 0u);
  })) << tui_.held();
  ASSERT_TRUE(run_until([&] { return tui_.replies_written() == 1; }));  // the warm-up's
  settle();
  ASSERT_GT(kFill * answer_, kBound);

  // Every reply comes at once, whole, into the TUI's sockets; the session does all it can.
  const long before = allocated_bytes();
  tui_.release();
  ASSERT_TRUE(run_until([&] { return tui_.replies_written() == 1 + held; }))
      << tui_.replies_written();
  settle();
  if (kHeapCountTells) {
    // The bound and the answer of the reply begun while it held, in the room it grew to
    // (up to twice its length), and the calls' few hundred bytes each; not the lone
    // call's reply, three times as long, nor the other calls' answers.
    const std::size_t held_at_most = kBound + 2 * answer_ + 16 * 1024 + held * 1024;
    EXPECT_LE(allocated_bytes() - before, static_cast<long>(held_at_most))
        << "replies read while the agent read nothing";
  }

  // The agent reads: the lone call is answered.
  ASSERT_TRUE(run_until([&] {
    for (const std::string& line : answers()) {
      const json answer = json::parse(line, nullptr, false);
      if (answer.is_object() && answer.value("id", -1) == 30) return true;
    }
    return false;
  })) << answers().size()
      << " answered";
}

// Replies that the TUI leaves unfinished, half a line sent and then nothing, hold only
// what they have sent: the replies of other calls that come whole are read and answered
// at once beside them.
TEST_F(UnreadBurst, RepliesLeftUnfinishedHoldBackNoOtherCall) {
  ASSERT_NO_FATAL_FAILURE(warm_up());
  constexpr int kStalled = 6;
  constexpr int kOthers = 10;
  const std::string balance =
      R"({"type":"wallet_balance","request_id":"r","wallet":"stalled","sol":"2.5"})";
  tui_.stall_when(
      [](const std::string& request) { return request.find("stalled") != std::string::npos; },
      balance.substr(0, balance.size() / 2));
  for (int id = 1; id <= kStalled; ++id) {
    send(testing::tool_call(id, "wallet_balance", json{{"wallet", "stalled"}}));
  }
  ASSERT_TRUE(run_until([&] { return tui_.stalled() == kStalled; })) << tui_.stalled();
  settle();  // the session has read what came of each

  for (int id = 101; id <= 100 + kOthers; ++id) send(call(id));
  ASSERT_TRUE(run_until([&] { return answers().size() == kOthers; }))
      << answers().size() << " of " << kOthers << " answered beside " << kStalled
      << " unfinished replies";
  const std::map<long, int> answered = answered_whole();
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kOthers));
  EXPECT_EQ(answered.begin()->first, 101);
  EXPECT_EQ(answered.rbegin()->first, 100 + kOthers);
}

// The same session with room for three calls waiting for the TUI at once.
class FullCallBound : public UnreadBurst {
 protected:
  static constexpr std::size_t kSeats = 3;
  FullCallBound() : UnreadBurst(kSeats) {}

  static json too_many_calls(int id) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"error", {{"code", -32000}, {"message", "too many calls waiting for the TUI"}}}};
  }
};

// With every seat taken, the next call is refused at once and never reaches the TUI; the
// calls that wait go on, and once they are answered their seats take new calls. Within a
// batch, the calls past the bound are refused and the batch still comes whole.
TEST_F(FullCallBound, RefusesACallAtOnceUntilASeatIsFree) {
  ASSERT_NO_FATAL_FAILURE(warm_up());
  tui_.hold();
  for (int id = 1; id <= static_cast<int>(kSeats); ++id) send(call(id));
  ASSERT_TRUE(run_until([&] { return tui_.held() == kSeats; })) << tui_.held();
  const std::size_t asked = tui_.requests().size();
  send(call(4));
  ASSERT_TRUE(run_until([&] { return answers().size() == 1; }));
  EXPECT_EQ(json::parse(answers()[0]), too_many_calls(4));
  EXPECT_EQ(tui_.requests().size(), asked);

  tui_.release();
  ASSERT_TRUE(run_until([&] { return answers().size() == kSeats + 1; })) << answers().size();
  for (std::size_t i = 1; i <= kSeats; ++i) expect_whole(json::parse(answers()[i]));
  send(call(5));
  ASSERT_TRUE(run_until([&] { return answers().size() == kSeats + 2; }));
  const json admitted = json::parse(answers().back());
  EXPECT_EQ(admitted["id"], 5);
  expect_whole(admitted);

  tui_.hold();
  json batch = json::array();
  for (int id = 6; id <= 9; ++id) batch.push_back(call(id));
  send(batch);
  ASSERT_TRUE(run_until([&] { return tui_.held() == kSeats; })) << tui_.held();
  tui_.release();
  ASSERT_TRUE(run_until([&] { return answers().size() == kSeats + 3; }));
  const json answered = json::parse(answers().back());
  ASSERT_TRUE(answered.is_array()) << answered.dump().substr(0, 200);
  ASSERT_EQ(answered.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answered[i]["id"], 6 + i);
    expect_whole(answered[i]);
  }
  EXPECT_EQ(answered[3], too_many_calls(9));
}

}  // namespace
}  // namespace zorl::stdio
