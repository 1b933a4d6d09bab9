// Serving over standard streams under load, measured in one run:
//   1. sequential tools/call round trips against a fake TUI that answers at once, beside
//      bare Unix-socket round trips of the same request line;
//   2. 10,000 tool calls pending at once (the fake TUI holds every reply), with the
//      server's peak resident memory and thread count.
// Usage: stdio_bench [sequential calls, default 2000] [pending calls, default 10000]

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/mcp/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorl::testing::FakeTui;
using zorl::testing::StdioPeer;

const nlohmann::json kArguments = {{"wallet", "main"}};
const std::string kReply =
    R"({"type":"wallet_balance","request_id":"r","sol_balance":"1.5","tokens":[]})" "\n";

double bare_round_trip_us(const std::string& path, const std::string& line, int count) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  char buffer[8192];
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    ::shutdown(fd, SHUT_WR);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      if (std::memchr(buffer, '\n', n)) break;
    }
    ::close(fd);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  int sequential = argc > 1 ? std::atoi(argv[1]) : 2000;
  int pending = argc > 2 ? std::atoi(argv[2]) : 10000;

  // Each side (this process and the server) holds a descriptor per pending call: raise
  // the soft limit as far as the
  // hard limit allows (the child inherits it).
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  rlim_t wanted = static_cast<rlim_t>(pending) + 1024;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < wanted) {
    std::fprintf(stderr, "the open-file limit %lu is too low for %d pending calls\n",
                 static_cast<unsigned long>(limit.rlim_cur), pending);
    return 1;
  }

  FakeTui tui;
  tui.answer_always(kReply);
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}, {"ZORL_LOG", "zorl_link=off,off"}});
  server.handshake();
  // The built-in directive keeps the program's INFO lines; they go to a pipe that a
  // thread drains, as an agent's would.

  // 1. Sequential round trips.
  for (int i = 0; i < 100; ++i) server.ask(zorl::testing::tool_call(i, "wallet_balance", kArguments));
  auto start = Clock::now();
  for (int i = 0; i < sequential; ++i) {
    server.ask(zorl::testing::tool_call(1000 + i, "wallet_balance", kArguments));
  }
  double call_us =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / sequential;
  std::string line = tui.requests().back() + "\n";
  bare_round_trip_us(tui.path(), line, 100);
  double bare_us = bare_round_trip_us(tui.path(), line, sequential);
  std::printf("sequential tools/call over stdio: %.1f us per call\n", call_us);
  std::printf("bare Unix-socket round trip:      %.1f us per call\n", bare_us);
  std::printf("ratio call / bare:                %.2f\n", call_us / bare_us);

  // 2. Pending calls.
  auto [idle_kb, idle_threads] = zorl::testing::process_status(server.pid());
  std::size_t before = tui.requests().size();
  tui.hold();
  std::string batch;
  for (int i = 0; i < pending; ++i) {
    batch += zorl::testing::tool_call(100000 + i, "wallet_balance", kArguments).dump() + "\n";
  }
  batch.pop_back();
  server.send_line(batch);
  if (!tui.wait_for_requests(before + pending, std::chrono::seconds(120))) {
    std::fprintf(stderr, "only %zu of %d calls reached the TUI\n", tui.requests().size() - before,
                 pending);
    return 1;
  }
  auto [held_kb, held_threads] = zorl::testing::process_status(server.pid());
  std::printf("%d calls pending: peak RSS %.1f MB (idle %.1f MB), threads %ld (idle %ld)\n",
              pending, held_kb / 1024.0, idle_kb / 1024.0, held_threads, idle_threads);
  tui.release();
  int answered = 0;
  while (answered < pending && server.read_line()) ++answered;
  std::printf("answers after release: %d\n", answered);
  server.close_input();
  return answered == pending ? 0 : 1;
}
