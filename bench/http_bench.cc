// Serving over streamable HTTP under load, measured in one run:
//   1. tool calls per second with 1, 8 and 64 concurrent sessions (each on a connection
//      of its own, one call at a time) against a fake TUI that answers at once;
//   2. peak memory of the server with 1,000 sessions each holding one pending call (the
//      fake TUI holds every reply).
// Usage: http_bench [seconds per throughput run, default 3] [held sessions, default 1000]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "tests/http/mcp_exchange.h"
#include "tests/http/served_http.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zorl::http::testing;

const std::string kReply = R"({"type":"wallet_list","request_id":"r","wallets":[]})" "\n";

double calls_per_second(unsigned short port, int sessions, double seconds) {
  std::vector<std::string> ids;
  for (int i = 0; i < sessions; ++i) ids.push_back(open_session(port));
  std::atomic<long> calls{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  auto start = Clock::now();
  for (int i = 0; i < sessions; ++i) {
    clients.emplace_back([&, id = ids[i]] {
      HttpConnection connection(port);
      for (int n = 0; !stop; ++n) {
        Reply answer = connection.exchange("POST", kMcp, json_post(id), wallet_list_call(n + 2));
        if (answer.status != 200) {
          std::fprintf(stderr, "call failed: %d %s\n", answer.status, answer.body.c_str());
          return;
        }
        ++calls;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& c : clients) c.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return calls / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  int held = argc > 2 ? std::atoi(argv[2]) : 1000;

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  zorl::testing::FakeTui tui;
  tui.answer_always(kReply);
  ServedHttp server("127.0.0.1:0", tui.path());
  if (server.port() == 0) return 1;

  for (int sessions : {1, 8, 64}) {
    std::printf("%2d sessions: %8.0f tool calls per second\n", sessions,
                calls_per_second(server.port(), sessions, seconds));
  }

  auto [before_kb, before_threads] = zorl::testing::process_status(server.pid());
  std::vector<std::string> ids;
  for (int i = 0; i < held; ++i) ids.push_back(open_session(server.port()));
  std::size_t reached = tui.requests().size();
  tui.hold();
  std::vector<std::unique_ptr<HttpConnection>> waiting;
  for (int i = 0; i < held; ++i) {
    waiting.push_back(std::make_unique<HttpConnection>(server.port()));
    waiting.back()->send("POST", kMcp, json_post(ids[i]), wallet_list_call(1000 + i));
  }
  if (!tui.wait_for_requests(reached + held, std::chrono::seconds(120))) {
    std::fprintf(stderr, "only %zu calls reached the TUI\n", tui.requests().size() - reached);
    return 1;
  }
  auto [held_kb, held_threads] = zorl::testing::process_status(server.pid());
  std::printf("%d sessions with one pending call each: peak RSS %.1f MB (after the throughput "
              "runs %.1f MB), threads %ld (%ld)\n",
              held, held_kb / 1024.0, before_kb / 1024.0, held_threads, before_threads);
  tui.release();
  int answered = 0;
  for (auto& connection : waiting) answered += connection->read_all().status == 200;
  std::printf("answers after release: %d\n", answered);
  server.stop();
  return answered == held ? 0 : 1;
}
