// What JSON-form tool calls whose clients have gone cost the HTTP server while the TUI
// never answers them (the person is away), measured from outside on the real binary:
//   1. one client opens 10,000 sessions and sends one call in each, resetting each
//      connection at once;
//   2. 1,000 calls in one session whose connections are reset;
//   3. 1,000 calls in one session whose clients close their connections;
//   4. as 3, 700 calls, with the server limited to 1,024 descriptors.
// After each flood: the descriptors the server holds beyond those it held before it, its
// resident memory, and whether a new client gets in: a new session opens, its call
// reaches the TUI, and GET /health answers.
// Usage: http_departed_bench [sessions, default 10000] [reset calls, default 1000]
//                            [closed calls, default 1000] [closed calls at 1,024, default 700]
// A count of 0 skips its flood.
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_link.h"
#include "tests/e2e/departed_flood.h"
#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using namespace zorl::http::testing;
using Clock = std::chrono::steady_clock;
using zorl::testing::open_descriptors;

// A new client waits this long for each answer, and for its call to reach the TUI.
constexpr int kNewClientPatienceSeconds = 5;

struct Scenario {
  const char* name;
  std::optional<unsigned long> descriptor_limit;
  int sessions;
  int calls;
  Departure how;
};

// The descriptors of a server once they have stopped falling: what it still holds after
// the departures it could see. (Time passes here on purpose: how long the server takes
// is not measured, only what it keeps.)
int settled_descriptors(pid_t pid) {
  int last = open_descriptors(pid);
  auto steady_since = Clock::now();
  for (auto until = Clock::now() + std::chrono::seconds(15); Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int now = open_descriptors(pid);
    if (now != last) {
      last = now;
      steady_since = Clock::now();
    } else if (Clock::now() - steady_since >= std::chrono::seconds(1)) {
      break;
    }
  }
  return last;
}

// One exchange of the new client; status 0 when no answer came within the patience.
Reply exchange(HttpConnection& connection, const std::string& method, const Headers& headers = {},
               const std::string& body = {}, const std::string& target = kMcp) {
  connection.receive_limit(kNewClientPatienceSeconds);
  return connection.exchange(method, target, headers, body);
}

void run(const std::string& program, const Scenario& scenario) {
  zorl::testing::FakeTui tui;
  tui.hold();  // the person is away: no call is ever answered
  ServedHttp server("127.0.0.1:0", tui.path(), program, scenario.descriptor_limit);
  if (server.port() == 0) std::exit(1);
  // Each loop of the server makes its descriptors as its thread starts: every loop serves
  // once before the count is taken.
  for (unsigned i = 0; i < 2 * std::thread::hardware_concurrency() + 2; ++i) {
    HttpConnection warm(server.port());
    warm.exchange("GET", "/health");
  }
  std::vector<std::string> sessions;
  for (int i = 0; i < scenario.sessions; ++i) sessions.push_back(open_session(server.port()));
  const int before = open_descriptors(server.pid());

  Flood flood = flood_departed_calls(server.port(), tui, sessions, scenario.calls, scenario.how);
  const int held = settled_descriptors(server.pid()) - before;
  const long resident = zorl::testing::resident_kb(server.pid());

  HttpConnection newcomer(server.port());
  const Reply opened = exchange(newcomer, "POST", json_post(), initialize_text());
  bool call_taken = false;
  if (opened.status == 200) {
    const std::string session = opened.session_id;
    exchange(newcomer, "POST", json_post(session), kInitialized);
    const std::size_t asked = tui.requests().size();
    HttpConnection caller(server.port());
    caller.send("POST", kMcp, json_post(session), wallet_list_call(1));
    call_taken = tui.wait_for_requests(asked + 1, std::chrono::seconds(kNewClientPatienceSeconds));
  }
  HttpConnection health(server.port());
  const int healthy = exchange(health, "GET", {}, {}, "/health").status;

  std::printf(
      "%s: %d calls (%d taken, %d refused, %d not taken): %d descriptors held beyond the %d "
      "before, resident %.1f MiB; a new client: initialize %d, its call %s, /health %d\n",
      scenario.name, scenario.calls, flood.taken, flood.refused, flood.lost, held, before,
      resident / 1024.0, opened.status, call_taken ? "reaches the TUI" : "does not reach the TUI",
      healthy);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = zorl::bench::link_binary();
  const auto count = [&](int at, int otherwise) {
    return argc > at ? std::atoi(argv[at]) : otherwise;
  };
  const int sessions = count(1, 10'000);

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  std::printf("%s (descriptor limit %llu)\n", program.c_str(),
              static_cast<unsigned long long>(limit.rlim_max));
  const Scenario scenarios[] = {
      {"reset, one call per session", std::nullopt, sessions, sessions, Departure::Reset},
      {"reset", std::nullopt, 1, count(2, 1000), Departure::Reset},
      {"closed", std::nullopt, 1, count(3, 1000), Departure::Close},
      {"closed, 1,024 descriptors", 1024, 1, count(4, 700), Departure::Close},
  };
  for (const auto& scenario : scenarios) {
    if (scenario.calls > 0) run(program, scenario);
  }
  return 0;
}
