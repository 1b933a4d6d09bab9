// How the replies of calls over standard streams wait, measured from outside on the real
// binary against the fake TUI:
//   1. a batch whose send waits for the person, with four answers of 0.9 MB, then four
//      single calls of 0.9 MB, the agent reading at once: seconds from the singles' sending
//      to their answers while the send waits, then from the approval to the batch's answer;
//   2. the same against a TUI that writes one reply at a time with blocking writes;
//   3. 64 calls whose replies the TUI sends on without a line feed past the line limit,
//      beside 8 ordinary calls: the server's peak growth, and whether all were answered;
//   4. two replies one byte over the line limit: what the server holds above its start
//      once both are answered, given up to ten seconds.
// Usage: stdio_reply_gate_bench [trickling calls, default 64]
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/bench_link.h"
#include "link/client/tui_client.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"
#include "tests/support/serial_tui.h"
#include "tests/support/transactions_reply.h"

namespace {

using nlohmann::json;
using zorl::testing::StdioPeer;
using zorl::testing::tool_call;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;

bool is_send(const std::string& request) {
  return request.find("wallet_send") != std::string::npos;
}

json send_call(int id) {
  return tool_call(id, "wallet_send",
                   json{{"wallet", "w1"}, {"recipient", "R1"}, {"amount", "1.5"}, {"slk", "S"}});
}

json long_call(int id) { return tool_call(id, "wallet_transactions", json{{"wallet", "long"}}); }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads answers until those of `ids` (a batch's by its first element) have all come, in
// any order; false when the server stops answering first.
bool read_until_answered(StdioPeer& server, std::set<long> ids) {
  while (!ids.empty()) {
    auto line = server.read_line();
    if (!line) return false;
    json answer = json::parse(*line, nullptr, false);
    const json& first = answer.is_array() ? answer[0] : answer;
    ids.erase(first.value("id", -1L));
  }
  return true;
}

// Sends the batch and the singles, reads the singles' answers while the send waits, then
// approves; the times of both.
int waiting_batch(const char* name, StdioPeer& server, const std::function<void()>& approve) {
  server.handshake();
  server.send(json::array({send_call(1), long_call(2), long_call(3), long_call(4), long_call(5)}));
  // Time for the batch's replies to come, waited on purpose.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto sent = Clock::now();
  for (int id = 101; id <= 104; ++id) server.send(long_call(id));
  const bool singles = read_until_answered(server, {101, 102, 103, 104});
  const double singles_s = seconds_since(sent);
  const auto approved = Clock::now();
  approve();
  const bool batch = read_until_answered(server, {1});
  std::printf(
      "%s: 4 singles answered %s in %.2f s while the batch's send waited; the batch %s "
      "%.2f s after the approval\n",
      name, singles ? "all" : "NOT all", singles_s, batch ? "answered" : "NOT answered",
      seconds_since(approved));
  return singles && batch ? 0 : 1;
}

int trickling(const std::string& program, int calls) {
  zorl::testing::FakeTui tui;
  tui.answer_always(zorl::bench::kReply);
  // Each begins its reply with a byte, and sends it on past the line limit once all have.
  tui.stall_when([](const std::string& r) { return r.find("trickle") != std::string::npos; }, "x");
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}}, program.c_str(), false);
  server.handshake();
  const long before_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;
  for (int id = 1; id <= calls; ++id) {
    server.send(tool_call(id, "wallet_balance", json{{"wallet", "trickle"}}));
  }
  while (tui.stalled() < static_cast<std::size_t>(calls)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tui.resume_stalled(std::string(kMiB / 4, 'x'), 4 * zorl::client::kReplyLineLimit / kMiB + 1);
  for (int id = 1001; id <= 1008; ++id) server.send(tool_call(id, "wallet_balance"));
  int answered = 0;
  while (answered < calls + 8) {
    if (!server.read_line()) break;
    ++answered;
  }
  const long grown_kb = zorl::testing::process_status(server.pid()).peak_resident_kb - before_kb;
  std::printf("%d trickling replies beside 8 calls: %d of %d answered; peak grown by %.1f MiB\n",
              calls, answered, calls + 8, grown_kb / 1024.0);
  return answered == calls + 8 ? 0 : 1;
}

int too_long(const std::string& program) {
  zorl::testing::FakeTui tui;
  tui.answer_repeated(std::string(kMiB, 'x'), zorl::client::kReplyLineLimit / kMiB + 1);
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}}, program.c_str(), false);
  server.handshake();
  const long before_kb = zorl::testing::resident_kb(server.pid());
  server.ask(tool_call(1, "wallet_list"));
  server.ask(tool_call(2, "wallet_list"));
  // Up to ten seconds, waited on purpose, for what is given back.
  long above_kb = zorl::testing::resident_kb(server.pid()) - before_kb;
  for (auto start = Clock::now(); above_kb >= 8192 && seconds_since(start) < 10;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    above_kb = zorl::testing::resident_kb(server.pid()) - before_kb;
  }
  std::printf("two replies over the line limit: %.1f MiB above the start once answered\n",
              above_kb / 1024.0);
  return above_kb < 8192 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 64;
  const std::string program = zorl::bench::link_binary();
  std::printf("%s\n", program.c_str());
  int failed = 0;
  const std::string reply = zorl::testing::transactions_reply(900 * 1000);
  const std::string approval = zorl::bench::kReply;
  {
    zorl::testing::FakeTui tui;
    tui.answer_with([&](const std::string& r) {
      return std::optional<std::string>(is_send(r) ? approval : reply);
    });
    tui.hold_only(is_send);
    StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}}, program.c_str(), false);
    failed |= waiting_batch("a batch waiting for a person", server, [&] { tui.release(); });
  }
  {
    zorl::testing::SerialTui tui(
        [&](const std::string& r) {
          return is_send(r) ? std::nullopt : std::optional<std::string>(reply);
        },
        [&](const std::string&) { return approval; });
    StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}}, program.c_str(), false);
    failed |= waiting_batch("a TUI writing one reply at a time", server, [&] { tui.release(); });
  }
  if (calls > 0) failed |= trickling(program, calls);
  failed |= too_long(program);
  return failed;
}
