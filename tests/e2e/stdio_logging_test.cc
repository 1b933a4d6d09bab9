// The log lines of a stdio server as its host sees them on standard error: whole and in
// order under concurrent calls, there before the answer they belong to, shown at once
// when a call waits for a person, and never holding an answer back when the host does
// not read them.

#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/wait_until.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

// A TUI that answers every balance request with the wallet's own name as its balance,
// so that each "TUI response: " line tells which call it belongs to.
void answer_with_wallet_name(FakeTui& tui) {
  tui.answer_with([](const std::string& request) -> std::optional<std::string> {
    json asked = json::parse(request, nullptr, false);
    json reply = {{"type", "wallet_balance"},
                  {"request_id", asked.value("request_id", "")},
                  {"sol_balance", asked.value("wallet_name", "")},
                  {"tokens", json::array()}};
    return reply.dump() + "\n";
  });
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line in the layout: time, level, target, message.
const std::regex kWholeLine(
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ( INFO| WARN|ERROR) zorl_link(::tools|::socket)?: .+)");

std::string wallet(int i) { return "w" + std::to_string(i) + "-" + std::string(200, 'a' + i % 26); }

std::vector<std::pair<std::string, std::string>> environment(const FakeTui& tui) {
  return {{"ZORL_SOCKET_PATH", tui.path()}, {"NO_COLOR", "1"}, {"ZORL_LOG", ""}};
}

std::size_t find_line(const std::vector<std::string>& lines, const std::string& part) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(part) != std::string::npos) return i;
  }
  return lines.size();
}

TEST(StdioLogging, LinesStayWholeAndInOrderUnderConcurrentCallsAndPrecedeTheirAnswers) {
  constexpr int kCalls = 300;
  FakeTui tui;
  answer_with_wallet_name(tui);
  StdioPeer server(environment(tui), ZORL_LINK_BIN_PATH, /*drain_errors=*/false);
  // Room for every line, so none has to wait in the server: the test reads them late.
  ASSERT_GE(::fcntl(server.errors_fd(), F_SETPIPE_SZ, 1 << 20), 1 << 20);
  server.handshake();
  // All at once: the calls overlap, and their lines are logged interleaved.
  std::string lines;
  for (int i = 0; i < kCalls; ++i) {
    lines += tool_call(i, "wallet_balance", json{{"wallet", wallet(i)}}).dump() + "\n";
  }
  server.send_bytes(lines);
  for (int answered = 0; answered < kCalls; ++answered) {
    json answer = server.read_message();
    ASSERT_TRUE(answer.contains("id")) << answer.dump();
    int id = answer["id"].get<int>();
    // The call's lines were written before its answer.
    auto so_far = lines_of(server.read_errors_now());

    std::size_t request = find_line(so_far, "wallet_balance request wallet=" + wallet(id));
    std::size_t response = find_line(so_far, "sol_balance: \"" + wallet(id) + "\"");
    ASSERT_LT(request, so_far.size()) << "no request line before answer " << id;
    ASSERT_LT(response, so_far.size())
        << "no response line before answer " << id
        << "; last: " << (so_far.empty() ? "" : so_far.back().substr(0, 300));
    EXPECT_LT(request, response);
  }
  server.close_input();
  ASSERT_EQ(server.wait_exit(), 0);
  server.start_draining();
  auto all = lines_of(server.error_output());
  ASSERT_EQ(all.size(), 1u + 3u * kCalls);
  for (const auto& line : all) EXPECT_TRUE(std::regex_match(line, kWholeLine)) << line;
}

TEST(StdioLogging, ALineAnnouncingAWaitForAPersonShowsAtOnce) {
  FakeTui tui;
  tui.hold();
  StdioPeer server(environment(tui), ZORL_LINK_BIN_PATH, /*drain_errors=*/false);
  server.handshake();
  server.send(tool_call(1, "wallet_balance", json{{"wallet", "main"}}));
  ASSERT_TRUE(tui.wait_for_requests(1, kPatience));
  // The call now waits; its lines must not wait with it.
  std::string errors;
  wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(2), [&] {
    return (errors = server.read_errors_now()).find("Sending plain request") != std::string::npos;
  });
  EXPECT_NE(errors.find("wallet_balance request wallet=main"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Sending plain request (no SLK)"), std::string::npos) << errors;
  tui.release();
}

TEST(StdioLogging, AHostThatDoesNotReadStandardErrorStillGetsAnswersAndLearnsWhatWasDropped) {
  FakeTui tui;
  answer_with_wallet_name(tui);
  StdioPeer server(environment(tui), ZORL_LINK_BIN_PATH, /*drain_errors=*/false);
  ::fcntl(server.errors_fd(), F_SETPIPE_SZ, 4096);
  server.handshake();
  // Long wallet names make each call log about 2.5 kB: far more than the pipe and the
  // server's queue for log lines hold together.
  const std::string long_name(1000, 'w');
  constexpr int kCalls = 1500;
  for (int i = 0; i < kCalls; ++i) {
    json answer = server.ask(tool_call(i, "wallet_balance", json{{"wallet", long_name}}));
    ASSERT_EQ(answer.value("id", -1), i) << answer.dump();
  }
  // The host reads again: the queued lines and one warning follow, then new lines.
  server.start_draining();
  wait_until(std::chrono::steady_clock::now() + kPatience, [&] {
    return server.error_output().find("log lines were dropped") != std::string::npos;
  });
  json last = server.ask(tool_call(kCalls, "wallet_balance", json{{"wallet", "last"}}));
  EXPECT_EQ(last.value("id", -1), kCalls);
  server.close_input();
  ASSERT_EQ(server.wait_exit(), 0);

  auto lines = lines_of(server.error_output());
  const std::regex warning(
      R"(.* WARN zorl_link: (\d+) log lines were dropped because standard error was not being read)");
  int warnings = 0;
  long dropped = 0;
  std::size_t warning_at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kWholeLine)) << lines[i].substr(0, 200);
    std::smatch match;
    if (std::regex_match(lines[i], match, warning)) {
      ++warnings;
      dropped = std::stol(match[1]);
      warning_at = i;
    }
  }
  ASSERT_EQ(warnings, 1);
  EXPECT_GT(dropped, 0);
  // Nothing lost without a word: every line is either there or counted.
  EXPECT_EQ(static_cast<long>(lines.size()) - 1 + dropped, 1 + 3L * (kCalls + 1));
  // The last call's lines come after the warning.
  EXPECT_GT(find_line(lines, "wallet_balance request wallet=last"), warning_at);
}

// A client's text and a TUI's text go into log lines: the name of a tool asked for as a
// task, a tool's argument, the TUI's failure message and the TUI's reply. None of them can
// end its line and begin a forged one; each shows its line breaks as "\r" and "\n".
TEST(StdioLogging, NoTextFromOutsideCanBeginALogLine) {
  const std::string forged = "\r\n2024-01-01T00:00:00.000000Z ERROR zorl_link: forged";
  const std::string shown = "\\r\\n2024-01-01T00:00:00.000000Z ERROR zorl_link: forged";
  FakeTui tui;
  tui.answer_always(json{{"type", "error"}, {"request_id", "r"}, {"message", "m" + forged}}.dump() +
                    "\n");
  StdioPeer server(environment(tui));
  server.handshake();
  json task_call = tool_call(1, "x" + forged);
  task_call["params"]["task"] = json::object();
  EXPECT_EQ(server.ask(task_call)["error"]["message"], "Task processing not implemented");
  EXPECT_EQ(server.ask(tool_call(2, "wallet_balance", json{{"wallet", "w" + forged}}))["id"], 2);
  server.close_input();
  ASSERT_EQ(server.wait_exit(), 0);

  const auto lines = lines_of(server.error_output());
  for (const auto& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kWholeLine)) << line;
    EXPECT_FALSE(line.starts_with("2024-01-01")) << line;
  }
  for (const std::string& part : std::vector<std::string>{
           " INFO zorl_link: Enqueueing task for tool call: x" + shown,
           " INFO zorl_link::tools: wallet_balance request wallet=w" + shown,
           " INFO zorl_link::socket: TUI response: Error { request_id: Some(\"r\"), message: "
           "\"m\\\\r\\\\n",
           " ERROR zorl_link::tools: TUI error: m" + shown + " wallet=w" + shown}) {
    EXPECT_LT(find_line(lines, part), lines.size()) << part << "\n" << server.error_output();
  }
}

// The address space a process has reserved, in bytes.
long address_space(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
  }
  return -1;
}

// Out of memory inside a tool call: the call is answered "Internal error", the server
// goes on, and the log holds one ERROR line naming the failure.
TEST(StdioLogging, AToolCallTaskThatFailsLeavesOneErrorLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  FakeTui tui;
  // A reply of 15 MB: reading it needs far more memory than the server may take.
  tui.answer_repeated(std::string(1 << 20, 'x'), 15);
  // One arena, so that every allocation needs new address space once the arena is full
  // (a thread's own arena reserves 64 MB up front, enough for the reply).
  auto env = environment(tui);
  env.emplace_back("MALLOC_ARENA_MAX", "1");
  StdioPeer server(env);
  server.handshake();
  long reserved = address_space(server.pid());
  ASSERT_GT(reserved, 0);
  const rlimit limit{static_cast<rlim_t>(reserved) + (2 << 20),
                     static_cast<rlim_t>(reserved) + (2 << 20)};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_AS, &limit, nullptr), 0);

  EXPECT_EQ(server.ask(tool_call(1, "wallet_list")),
            json::parse(
                R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error"}})"));
  EXPECT_EQ(server.ask(request(2, "ping"))["result"], json::object());
  server.close_input();
  ASSERT_EQ(server.wait_exit(), 0);
  std::vector<std::string> errors;
  for (const auto& line : lines_of(server.error_output())) {
    if (line.find("ERROR") != std::string::npos) errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 1u) << server.error_output();
  EXPECT_NE(errors[0].find("ERROR zorl_link: tool call task failed error=\"std::bad_alloc\""),
            std::string::npos)
      << errors[0];
}

}  // namespace
}  // namespace zorl::testing
