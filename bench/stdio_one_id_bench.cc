// Calls in flight that share one JSON-RPC id, over standard streams: a round holds N
// wallet_balance calls at the fake TUI, all with id 7 or each with its own, then lets the
// TUI answer them all at once and reads every answer. The server's CPU time for the whole
// round and for the answers alone (from /proc, all threads), in alternating rounds of the
// two kinds; medians and the median of the paired ratios (one id / distinct ids). Finishing
// a call should cost the same whatever other calls share its id: the ratio stays near 1.
// The open-file limit must leave room for N calls (start-up raises the soft limit to the
// hard one; a call holds a descriptor, and the bound is a quarter of what is left).
// Measured on a busy 8-core machine, 4,000 calls, 3 pairs of rounds: with the calls of an
// id walked at each finish, the answers cost 0.312 s of CPU with one id against 0.036 s
// with distinct ids (7.9x), and callgrind counted 478 M instructions over a whole run
// against 207 M (2.31x); with the index by id and serial, 0.036 s against 0.040 s (0.88x),
// and 206 M against 211 M instructions (0.97x).
// Usage: stdio_one_id_bench [calls per round, default 4000] [pairs of rounds, default 5]
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_link.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"

namespace {

using zorl::bench::cpu_ns;
using zorl::bench::kArguments;
using zorl::bench::kReply;
using zorl::bench::link_binary;
using zorl::bench::median;
using zorl::testing::FakeTui;
using zorl::testing::StdioPeer;

struct Round {
  double total;    // CPU seconds from the first call sent to the last answer read
  double answers;  // of which, from the TUI's release on
};

Round run_round(int calls, bool one_id) {
  FakeTui tui;
  tui.answer_always(kReply);
  tui.hold();
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}, {"ZORL_LOG", "warn"}, {"NO_COLOR", "1"}},
                   link_binary());
  server.handshake();
  const double start = cpu_ns(server.pid()) / 1e9;
  std::string lines;
  for (int i = 0; i < calls; ++i) {
    lines += zorl::testing::tool_call(one_id ? 7 : i + 1, "wallet_balance", kArguments).dump();
    lines += '\n';
  }
  server.send_bytes(lines);
  if (!tui.wait_for_requests(static_cast<std::size_t>(calls), std::chrono::minutes(5))) {
    std::fprintf(stderr, "only %zu of %d calls reached the TUI\n", tui.requests().size(), calls);
    std::exit(1);
  }
  const double held = cpu_ns(server.pid()) / 1e9;
  tui.release();
  for (int i = 0; i < calls; ++i) {
    const nlohmann::json answer = server.read_message();
    if (!answer.contains("result")) {
      std::fprintf(stderr, "no result: %s\n", answer.dump().c_str());
      std::exit(1);
    }
  }
  const double end = cpu_ns(server.pid()) / 1e9;
  server.close_input();
  server.wait_exit();
  return {end - start, end - held};
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<double> one_total, one_answers, distinct_total, distinct_answers, ratio_total,
      ratio_answers;
  for (int p = 0; p < pairs; ++p) {
    // Alternating which kind goes first, so that a drift in the machine's load falls on
    // both alike.
    Round one{}, distinct{};
    if (p % 2 == 0) {
      one = run_round(calls, true);
      distinct = run_round(calls, false);
    } else {
      distinct = run_round(calls, false);
      one = run_round(calls, true);
    }
    one_total.push_back(one.total);
    one_answers.push_back(one.answers);
    distinct_total.push_back(distinct.total);
    distinct_answers.push_back(distinct.answers);
    ratio_total.push_back(one.total / distinct.total);
    ratio_answers.push_back(one.answers / distinct.answers);
  }
  std::printf("%d calls held, then answered at once, %d pairs of rounds (medians):\n", calls,
              pairs);
  std::printf("  server CPU, whole round: one id %.3f s   distinct ids %.3f s   ratio %.2f\n",
              median(one_total), median(distinct_total), median(ratio_total));
  std::printf("  server CPU, answers:     one id %.3f s   distinct ids %.3f s   ratio %.2f\n",
              median(one_answers), median(distinct_answers), median(ratio_answers));
}
