// Serving over standard streams, measured in one run with one client that behaves as an
// agent's host does (answers read whole, standard error drained through a pipe by a
// thread of its own):
//   1. sequential tools/call round trips of zorl-link beside the floor program
//      (stdio_floor: the same socket work and log lines, nothing else), in alternating
//      rounds against one fake TUI that answers at once; medians of the rounds and
//      their ratio, for wall time per call and for the server's CPU time per call;
//   2. idle memory, and 10,000 tool calls pending at once (the fake TUI holds every
//      reply) with the server's peak resident memory and thread count;
//   3. hostile input: one 200 MB line, and 300,000 pings whose answers the agent does
//      not read for a while; the server's peak resident memory in each case.
// Usage: stdio_bench [calls per round, default 1000] [rounds, default 7]
//                    [pending calls, default 10000; 0 runs part 1 only, for profiling]
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say)
// instead of the one built beside this benchmark, and ZORL_BENCH_FLOOR another floor
// program; bench/stdio_callgrind.sh sets both to run them under callgrind.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_link.h"
#include "bench/stdio_flood.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorl::bench::cpu_ns;
using zorl::bench::Flood;
using zorl::bench::kArguments;
using zorl::bench::kReply;
using zorl::bench::link_binary;
using zorl::bench::median;
using zorl::bench::program_from;
using zorl::testing::FakeTui;
using zorl::testing::StdioPeer;

// The environment of both servers: the built-in directive keeps the program's INFO lines
// (three per call), as in a default run.
std::vector<std::pair<std::string, std::string>> environment(const FakeTui& tui) {
  return {{"ZORL_SOCKET_PATH", tui.path()}, {"ZORL_LOG", ""}, {"NO_COLOR", "1"}};
}

struct Round {
  double wall_us;
  double cpu_us;
};

Round run_round(StdioPeer& server, int calls, int& next_id) {
  double cpu_before = cpu_ns(server.pid());
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    auto answer = server.ask(zorl::testing::tool_call(next_id++, "wallet_balance", kArguments));
    if (!answer.contains("result")) {
      std::fprintf(stderr, "no result: %s\n", answer.dump().c_str());
      std::exit(1);
    }
  }
  double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  double cpu = (cpu_ns(server.pid()) - cpu_before) / 1000.0;
  return {wall / calls, cpu / calls};
}

void sequential(FakeTui& tui, int calls, int rounds) {
  StdioPeer link(environment(tui), link_binary());
  StdioPeer floor(environment(tui), program_from("ZORL_BENCH_FLOOR", ZORL_FLOOR_BIN));
  link.handshake();
  floor.handshake();
  int next_id = 1;
  run_round(link, calls / 4 + 1, next_id);
  run_round(floor, calls / 4 + 1, next_id);

  std::vector<double> link_wall, link_cpu, floor_wall, floor_cpu, ratio_wall, ratio_cpu;
  for (int r = 0; r < rounds; ++r) {
    Round l = run_round(link, calls, next_id);
    Round f = run_round(floor, calls, next_id);
    link_wall.push_back(l.wall_us);
    link_cpu.push_back(l.cpu_us);
    floor_wall.push_back(f.wall_us);
    floor_cpu.push_back(f.cpu_us);
    ratio_wall.push_back(l.wall_us / f.wall_us);
    ratio_cpu.push_back(l.cpu_us / f.cpu_us);
  }
  std::printf("sequential tools/call, %d rounds of %d calls (medians):\n", rounds, calls);
  std::printf("  time per call:       floor %7.1f us   zorl-link %7.1f us   ratio %.2f\n",
              median(floor_wall), median(link_wall), median(ratio_wall));
  std::printf("  server CPU per call: floor %7.1f us   zorl-link %7.1f us   ratio %.2f\n",
              median(floor_cpu), median(link_cpu), median(ratio_cpu));
  // Both end as a host ends them: input closed, exit awaited (profilers write out then).
  link.close_input();
  floor.close_input();
  link.wait_exit();
  floor.wait_exit();
  std::size_t log_lines = 0;
  for (char c : link.error_output()) log_lines += c == '\n';
  const int link_calls = calls / 4 + 1 + rounds * calls;
  std::printf("  zorl-link log lines per call: %.2f\n",
              static_cast<double>(log_lines - 1) / link_calls);
}

void pending_calls(FakeTui& tui, int pending) {
  StdioPeer server(environment(tui), link_binary());
  server.handshake();
  server.ask(zorl::testing::request(1, "ping"));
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
    std::exit(1);
  }
  auto [held_kb, held_threads] = zorl::testing::process_status(server.pid());
  std::printf("idle: peak RSS %.1f MB, threads %ld\n", idle_kb / 1024.0, idle_threads);
  std::printf("%d calls pending: peak RSS %.1f MB, threads %ld\n", pending, held_kb / 1024.0,
              held_threads);
  tui.release();
  int answered = 0;
  while (answered < pending && server.read_line()) ++answered;
  std::printf("  answers after release: %d of %d\n", answered, pending);
  tui.answer_always(kReply);
}

void long_line(FakeTui& tui) {
  StdioPeer server(environment(tui), link_binary());
  server.handshake();
  long base_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;
  std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 200; ++i) server.send_bytes(chunk);
  server.send_line("");
  auto refused = server.read_line();
  auto ping = server.ask(zorl::testing::request(2, "ping"));
  long peak_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;
  std::printf("one 200 MB line: peak RSS %.1f MB (%.1f MB before); answer %s; then ping %s\n",
              peak_kb / 1024.0, base_kb / 1024.0, refused ? refused->substr(0, 80).c_str() : "none",
              ping.contains("result") ? "answered" : "not answered");
}

void unread_answers(FakeTui& tui, long pings) {
  StdioPeer server(environment(tui), link_binary());
  server.handshake();
  long base_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;
  long peak_kb;
  long written;
  long answered = 0;
  {
    Flood flood(
        server, [ping = zorl::testing::request(7, "ping").dump()](long) { return ping; }, pings);
    flood.settle(std::chrono::milliseconds(1500));
    peak_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;
    written = flood.written();
    while (answered < pings && server.read_line()) ++answered;
  }
  std::printf(
      "%ld pings unread: peak RSS %.1f MB (%.1f MB before), %ld lines taken before the "
      "agent read; %ld answered once it read\n",
      pings, peak_kb / 1024.0, base_kb / 1024.0, written, answered);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  int pending = argc > 3 ? std::atoi(argv[3]) : 10000;

  // Each side (this process and the server) holds a descriptor per pending call: raise
  // the soft limit as far as the hard limit allows (the servers inherit it).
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
  sequential(tui, calls, rounds);
  if (pending == 0) return 0;
  pending_calls(tui, pending);
  long_line(tui);
  unread_answers(tui, 300000);
  return 0;
}
