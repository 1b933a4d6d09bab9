// What an agent that stops reading its answers costs the server over standard streams,
// measured from outside on the real binary: a million pings written while nothing reads
// the server's standard output (from a thread of their own, as the server stops reading
// them). The figure is the growth of the server's resident memory, from before the pings
// to its peak once the writer has stalled; then the agent reads, and every answer must
// arrive, in order.
// Usage: stdio_memory_bench [pings, default 1000000]
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/bench_link.h"
#include "bench/stdio_flood.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/process_status.h"

namespace {

using zorl::testing::request;
using zorl::testing::StdioPeer;

double megabytes(long kb) { return kb / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const long pings = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::string program = zorl::bench::link_binary();

  StdioPeer server({{"ZORL_SOCKET_PATH", "/nonexistent/zorl/link.sock"}}, program.c_str());
  server.handshake();
  server.ask(request(0, "ping"));
  const long before_kb = zorl::testing::resident_kb(server.pid());

  long peak_kb = 0;
  long taken = 0;
  long answered = 0;
  std::string wrong;
  {
    zorl::bench::Flood flood(
        server, [](long i) { return request(i + 1, "ping").dump(); }, pings);
    flood.settle(std::chrono::milliseconds(1500));
    peak_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;
    taken = flood.written();
    // The agent reads: answer i is the ping of id i, in the order sent.
    while (answered < pings && wrong.empty()) {
      auto line = server.read_line();
      if (!line) break;
      auto answer = nlohmann::json::parse(*line, nullptr, false);
      if (answer != zorl::testing::empty_result(answered + 1)) {
        wrong = *line;
        server.kill();  // so that a writer still blocked on it ends too
        break;
      }
      ++answered;
    }
  }

  std::printf("%s\n", program.c_str());
  std::printf(
      "%ld unread pings over standard streams: resident %.1f MB before, peak %.1f MB, grown "
      "by %.1f MB; %ld lines written before the agent read\n",
      pings, megabytes(before_kb), megabytes(peak_kb), megabytes(peak_kb - before_kb), taken);
  std::printf("  answered once it read: %ld of %ld, ids matched%s%s\n", answered, pings,
              wrong.empty() ? "" : "; wrong answer: ", wrong.substr(0, 120).c_str());
  return answered == pings ? 0 : 1;
}
