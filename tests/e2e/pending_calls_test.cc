// Tool calls that wait for a person: other requests go on meanwhile, answers leave as
// they complete, a cancelled or abandoned call closes its TUI connection and is never
// answered, and waiting calls hold no thread.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/wait_until.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

constexpr const char* kNoWallets = R"({"type":"wallet_list","request_id":"r","wallets":[]})"
                                   "\n";

// The event of a call whose exchange with the TUI failed.
constexpr const char* kTuiFailure = "Failed to communicate with TUI";

json ping_answer(const json& id) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", json::object()}};
}

json cancellation(const json& id) {
  return {{"jsonrpc", "2.0"},
          {"method", "notifications/cancelled"},
          {"params", {{"requestId", id}, {"reason", "agent gave up"}}}};
}

class PendingCalls : public ::testing::Test {
 protected:
  PendingCalls() : peer_({{"ZORL_SOCKET_PATH", tui_.path()}}) {
    tui_.answer_always(kNoWallets);
    tui_.hold();
    peer_.handshake();
  }

  FakeTui tui_;
  StdioPeer peer_;
};

TEST_F(PendingCalls, OtherRequestsAreAnsweredFirstAndAnswersLeaveAsTheyComplete) {
  peer_.send(tool_call(1, "wallet_list"));
  ASSERT_TRUE(tui_.wait_for_requests(1, kPatience));

  EXPECT_EQ(peer_.ask(request(2, "ping")), ping_answer(2));
  json listed = peer_.ask(request(3, "tools/list"));
  EXPECT_EQ(listed["id"], 3);
  EXPECT_EQ(listed["result"]["tools"].size(), 17u);
  // A later call that fails at once is answered before the earlier one that waits.
  json refused = peer_.ask(tool_call(4, "wallet_send"));
  EXPECT_EQ(refused["id"], 4);
  EXPECT_EQ(refused["error"]["code"], -32602);

  tui_.release();
  EXPECT_EQ(peer_.read_message(), json::parse(R"({"jsonrpc":"2.0","id":1,"result":{
      "content":[{"type":"text","text":"No wallets available."}],"isError":false}})"));
}

TEST_F(PendingCalls, CancellationClosesTheTuiConnectionAndDropsTheAnswer) {
  // Ids 7 and "7" are different requests: only the one named is cancelled.
  peer_.send(tool_call(7, "wallet_list"));
  peer_.send(tool_call("7", "wallet_list"));
  ASSERT_TRUE(tui_.wait_for_requests(2, kPatience));
  ASSERT_TRUE(
      wait_until(std::chrono::steady_clock::now() + kPatience, [&] { return tui_.held() == 2; }));

  peer_.send(cancellation("7"));
  EXPECT_TRUE(wait_until(std::chrono::steady_clock::now() + kPatience,
                         [&] { return tui_.held_open() == 1; }));
  EXPECT_EQ(peer_.ask(request(8, "ping")), ping_answer(8));

  tui_.release();
  json answer = peer_.read_message();
  EXPECT_EQ(answer["id"], 7);
  EXPECT_EQ(answer["result"]["isError"], false);
  // Nothing ever comes for "7": the next answer is the probe's.
  EXPECT_EQ(peer_.ask(request(9, "ping")), ping_answer(9));

  // The cancelled call's closed connection was no TUI failure: nothing was logged for it.
  peer_.close_input();
  EXPECT_EQ(peer_.wait_exit(), 0);
  EXPECT_EQ(peer_.error_output().find(kTuiFailure), std::string::npos) << peer_.error_output();
}

// A client may send many calls with one id: a cancellation of that id reaches each of
// them, whichever came first or last, and no call of another id.
TEST_F(PendingCalls, CancellationReachesEveryCallWithItsId) {
  for (const json& id : {json(7), json(8), json(7), json(7)})
    peer_.send(tool_call(id, "wallet_list"));
  ASSERT_TRUE(tui_.wait_for_requests(4, kPatience));
  ASSERT_TRUE(
      wait_until(std::chrono::steady_clock::now() + kPatience, [&] { return tui_.held() == 4; }));

  peer_.send(cancellation(7));
  EXPECT_TRUE(wait_until(std::chrono::steady_clock::now() + kPatience,
                         [&] { return tui_.held_open() == 1; }));
  tui_.release();
  EXPECT_EQ(peer_.read_message()["id"], 8);
  // Nothing ever comes for 7: the next answer is the probe's.
  EXPECT_EQ(peer_.ask(request(9, "ping")), ping_answer(9));
}

TEST_F(PendingCalls, EndOfInputAbandonsWaitingCallsButFinishesTheRest) {
  peer_.send(tool_call(1, "wallet_list"));
  peer_.send(tool_call(2, "wallet_list"));
  ASSERT_TRUE(tui_.wait_for_requests(2, kPatience));
  peer_.send(request(3, "ping"));
  peer_.close_input();

  EXPECT_EQ(peer_.wait_exit(), 0);
  auto output = peer_.rest_of_output();
  ASSERT_EQ(output.size(), 1u);
  EXPECT_EQ(json::parse(output[0]), ping_answer(3));
  EXPECT_EQ(peer_.error_output().find("Error: "), std::string::npos);
  EXPECT_EQ(peer_.error_output().find(kTuiFailure), std::string::npos) << peer_.error_output();
}

TEST_F(PendingCalls, WaitingCallsHoldNoThreads) {
  constexpr int kCalls = 200;
  for (int id = 1; id <= kCalls; ++id) peer_.send(tool_call(id, "wallet_list"));
  ASSERT_TRUE(tui_.wait_for_requests(kCalls, kPatience));

  int allowance = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 8;
  EXPECT_LE(peer_.thread_count(), allowance);
  EXPECT_EQ(peer_.ask(request("still-there", "ping")), ping_answer("still-there"));

  peer_.close_input();
  EXPECT_EQ(peer_.wait_exit(), 0);
}

}  // namespace
}  // namespace zorl::testing
