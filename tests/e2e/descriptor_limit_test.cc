// The server takes all the descriptors the hard limit grants: started with a low soft
// limit, it raises it, and more calls wait at once than the inherited limit would allow.

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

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
    const std::string error = "\nError: Io(\"The open-file limit of " + std::to_string(kLimit) +
                              " is too low for the server to start: Too many open files (os "
                              "error 24)\")\n";
    EXPECT_NE(f.err.find(error), std::string::npos) << args[2] << "\n" << f.err;
    EXPECT_EQ(f.out, "") << args[2];
  }
}

}  // namespace
}  // namespace zorl::testing
