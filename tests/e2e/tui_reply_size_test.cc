// A TUI that streams its reply without ever ending the line: the call fails with a clear
// text once the reply passes its limit, the server's memory stays bounded, and the
// session goes on.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

TEST(TuiReplySize, AReplyWithoutEndFailsTheCallInBoundedMemory) {
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr std::size_t kStreamed = 256;  // MiB, sixteen times the limit
  FakeTui tui;
  tui.answer_repeated(std::string(kMiB, 'x'), kStreamed);
  StdioPeer peer({{"ZORL_SOCKET_PATH", tui.path()}});
  peer.handshake();
  const long before_kb = process_status(peer.pid()).peak_resident_kb;

  json answer = peer.ask(tool_call(1, "wallet_list"));
  EXPECT_EQ(answer["result"]["content"][0]["text"],
            "ERROR: Could not reach ZORL TUI: reply line longer than 16777216 bytes");
  const long growth_kb = process_status(peer.pid()).peak_resident_kb - before_kb;
  // The reply buffer holds at most the limit, twice over while it grows; the sanitizers'
  // bookkeeping comes on top. Without a limit the whole stream would be held.
  EXPECT_LT(growth_kb, static_cast<long>(96 * 1024)) << growth_kb << " kB";

  EXPECT_EQ(peer.ask(request(2, "ping")),
            json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", json::object()}}));
  peer.close_input();
  EXPECT_EQ(peer.wait_exit(), 0);
}

}  // namespace
}  // namespace zorl::testing
