// The server takes all the descriptors the hard limit grants: started with a low soft
// limit, it raises it, and more calls wait at once than the inherited limit would allow.
// A limit that leaves it no descriptor once it is up ends start-up, as a lower one does:
// it would take no client and reach no TUI.

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/served_http.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/http/http_client.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace zorl::testing {
namespace {

using http::testing::HttpConnection;
using http::testing::ServedHttp;
using nlohmann::json;

// The line of a start-up that the open-file limit `limit` ended.
std::string too_low_error(unsigned long limit) {
  return "\nError: Io(\"The open-file limit of " + std::to_string(limit) +
         " is too low for the server to start: Too many open files (os error 24)\")\n";
}

// How many descriptors the HTTP server holds once it is up with no client: counted while
// one client holds a connection that it has been answered on (so every part of serving
// has been made), less that connection.
unsigned long http_server_holds() {
  ServedHttp probe;
  EXPECT_NE(probe.port(), 0);
  if (probe.port() == 0) return 0;
  HttpConnection client(probe.port());
  EXPECT_EQ(client.exchange("GET", "/health").body, "ok");
  return static_cast<unsigned long>(open_descriptors(probe.pid()) - 1);
}

// How many the server over standard streams holds once it is up and has answered.
unsigned long stdio_server_holds() {
  StdioPeer probe;
  probe.handshake();
  return static_cast<unsigned long>(open_descriptors(probe.pid()));
}

// The "Max open files" soft and hard limits of a running process, as text.
std::pair<std::string, std::string> open_file_limits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(14));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardLimit) {
  constexpr rlim_t kInheritedSoftLimit = 64;
  constexpr int kCalls = 150;  // each holds one TUI connection: far beyond 64
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < 2 * kCalls) GTEST_SKIP() << "the hard limit is too low to tell";

  FakeTui tui;
  tui.answer_always(R"({"type":"wallet_list","request_id":"r","wallets":[]})"
                    "\n");
  tui.hold();
  // The child inherits the lowered soft limit; this process takes its own back at once.
  rlimit lowered = own;
  lowered.rlim_cur = kInheritedSoftLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto peer = std::make_unique<StdioPeer>(
      std::vector<std::pair<std::string, std::string>>{{"ZORL_SOCKET_PATH", tui.path()}});
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);

  peer->handshake();
  auto [soft, hard] = open_file_limits(peer->pid());
  EXPECT_EQ(soft, hard);
  EXPECT_EQ(hard, own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max));

  for (int id = 1; id <= kCalls; ++id) peer->send(tool_call(id, "wallet_list"));
  ASSERT_TRUE(tui.wait_for_requests(kCalls, kPatience)) << tui.requests().size();
  tui.release();
  std::set<int> answered;
  for (int i = 0; i < kCalls; ++i) {
    json answer = peer->read_message();
    EXPECT_EQ(answer["result"]["content"][0]["text"], "No wallets available.") << answer;
    answered.insert(answer.value("id", 0));
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
  peer->close_input();
  EXPECT_EQ(peer->wait_exit(), 0);
}

// Below what its event loops themselves need, the server cannot start: it ends with its
// start-up error line, which names the limit, rather than aborting. A loop holds more than
// the one descriptor that a limit of 4 leaves beside the standard streams.
TEST(DescriptorLimit, ALimitTooLowForTheLoopsEndsStartUpWithAnError) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need descriptors (the check of a dynamic type probes memory
  // through a pipe), which a process out of them cannot open: they report a fault that is
  // not there.
  GTEST_SKIP() << "the sanitizers cannot work with no descriptor left";
#endif
  constexpr unsigned long kLimit = 4;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"serve", "--mode", "http", "--bind", "127.0.0.1:0"},
           {"serve", "--mode", "stdio"},
       }) {
    ChildProcess child({.args = args, .env = {{"NO_COLOR", "1"}}, .descriptor_limit = kLimit});
    const Finished f = child.communicate("", kPatience);
    EXPECT_EQ(f.signal, 0) << args[2] << "\n" << f.err;
    EXPECT_EQ(f.status, 1) << args[2] << "\n" << f.err;
    EXPECT_NE(f.err.find(too_low_error(kLimit)), std::string::npos) << args[2] << "\n" << f.err;
    EXPECT_EQ(f.out, "") << args[2];
  }
}

// A limit at or just below what the server holds once it is up leaves it no descriptor:
// start-up ends with its error line, where the server used to say it listened and then
// accept nothing, or to fail every call. One descriptor more and it serves.
TEST(DescriptorLimit, ALimitThatLeavesNoDescriptorEndsStartUp) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers cannot work with no descriptor left";
#endif
  const unsigned long http_holds = http_server_holds();
  const unsigned long stdio_holds = stdio_server_holds();
  ASSERT_GT(http_holds, 3u);
  ASSERT_GT(stdio_holds, 3u);
  struct Case {
    std::vector<std::string> args;
    unsigned long holds;
  };
  for (const Case& c : std::vector<Case>{
           {{"serve", "--mode", "http", "--bind", "127.0.0.1:0"}, http_holds},
           {{"serve", "--mode", "stdio"}, stdio_holds},
       }) {
    for (unsigned long limit = c.holds - 1; limit <= c.holds; ++limit) {
      ChildProcess child({.args = c.args,
                          .env = {{"NO_COLOR", "1"}, {"ZORL_SOCKET_PATH", "/nonexistent/z.sock"}},
                          .unset_prefixes = {"ZORL_"},
                          .descriptor_limit = limit});
      // A whole session over standard streams, whose call would need a descriptor.
      const Finished f = child.communicate(initialize_request(1).dump() + "\n" +
                                               initialized_notification().dump() + "\n" +
                                               tool_call(2, "wallet_list").dump() + "\n",
                                           kPatience);
      EXPECT_EQ(f.status, 1) << c.args[2] << " at " << limit << "\n" << f.err;
      EXPECT_NE(f.err.find(too_low_error(limit)), std::string::npos)
          << c.args[2] << " at " << limit << "\n"
          << f.err;
      EXPECT_EQ(f.err.find("Listening on"), std::string::npos) << limit << "\n" << f.err;
      EXPECT_EQ(f.out, "") << c.args[2] << " at " << limit;
    }
  }

  // One descriptor more: a client is served, over either transport.
  ServedHttp http("127.0.0.1:0", "/nonexistent/z.sock", ZORL_LINK_BIN_PATH, http_holds + 1);
  ASSERT_NE(http.port(), 0);
  EXPECT_EQ(HttpConnection(http.port()).exchange("GET", "/health").body, "ok");

  FakeTui tui;
  tui.answer_always(R"({"type":"wallet_list","request_id":"r","wallets":[]})"
                    "\n");
  StdioPeer stdio({.env = {{"ZORL_SOCKET_PATH", tui.path()}}, .descriptor_limit = stdio_holds + 1});
  stdio.handshake();
  json answer = stdio.ask(tool_call(2, "wallet_list"));
  EXPECT_EQ(answer["result"]["content"][0]["text"], "No wallets available.") << answer;
}

// Accepts that fail while descriptors run out say so once for each run of failures, and
// the client waiting meanwhile is served once a descriptor is free again. (At its limit a
// server cannot accept at all: the kernel refuses before it looks for a client.)
TEST(DescriptorLimit, FailingAcceptsAreLoggedOnceForEachRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers cannot work with no descriptor left";
#endif
  constexpr std::string_view kAcceptFailing = "Accepting connections fails";
  const unsigned long holds = http_server_holds();
  ASSERT_GT(holds, 3u);
  // Room for one client's connection at a time.
  ServedHttp server("127.0.0.1:0", "/nonexistent/z.sock", ZORL_LINK_BIN_PATH, holds + 1);
  ASSERT_NE(server.port(), 0);
  auto held = std::make_unique<HttpConnection>(server.port());
  ASSERT_EQ(held->exchange("GET", "/health").body, "ok");
  ASSERT_TRUE(server.wait_for_lines(kAcceptFailing, 1));
  // The failures go on, one every pause, as long as the held connection stays: a line for
  // each would show within this while. (A slow machine can only hide such lines here,
  // never make a correct server fail.)
  HttpConnection waiting(server.port());
  waiting.send("GET", "/health");
  EXPECT_FALSE(server.wait_for_lines(kAcceptFailing, 2, std::chrono::seconds(1)));
  held.reset();
  EXPECT_EQ(waiting.read_all().body, "ok");
  // Its limit is full again with that client: a new run begins.
  EXPECT_TRUE(server.wait_for_lines(kAcceptFailing, 2));

  const http::testing::Ending ending = server.stop();
  std::size_t lines = 0;
  for (const std::string& line : ending.log) {
    if (line.find(kAcceptFailing) == std::string::npos) continue;
    ++lines;
    EXPECT_NE(line.find(" WARN "), std::string::npos) << line;
    EXPECT_NE(line.find("Too many open files (os error 24)"), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 2u);
}

}  // namespace
}  // namespace zorl::testing
