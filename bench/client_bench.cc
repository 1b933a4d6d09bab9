// The cost of one client exchange with the TUI, beside a bare Unix-socket round trip of
// the same bytes against the same fake TUI. The ratio of the two is what matters.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include "link/client/tui_client.h"
#include "tests/support/fake_tui.h"

namespace {

using zorl::proto::McpRequest;

const McpRequest kRequest{
    McpRequest::WalletBalance{"6f1d3c1e-8a8b-4c47-9d0e-3f0c9a1b2c3d", "main"}};
const std::string kReply =
    R"({"type":"wallet_balance","request_id":"6f1d3c1e-8a8b-4c47-9d0e-3f0c9a1b2c3d",)"
    R"("sol_balance":"1.5","tokens":[{"mint":"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",)"
    R"("symbol":"USDC","name":"USD Coin","balance":"100.5","decimals":6}]})"
    "\n";

// One fake TUI, built on first use, serves both benchmarks, so each measures against the same
// listener.
zorl::testing::FakeTui& tui() {
  static zorl::testing::FakeTui instance = [] { return zorl::testing::FakeTui(); }();
  return instance;
}

void BM_ClientExchange(benchmark::State& state) {
  // Both benchmarks share the instance, so each sets the reply before it runs.
  tui().answer_always(kReply);
  boost::asio::io_context io;
  for (auto _ : state) {
    auto result = boost::asio::co_spawn(io, zorl::client::send_request(tui().path(), kRequest),
                                        boost::asio::use_future);
    // run() leaves the context stopped once its work is done; without restart() every later run()
    // would return at once and get() would wait on a coroutine that never runs.
    io.restart();
    io.run();
    auto r = result.get();
    if (!std::holds_alternative<zorl::proto::McpResponse>(r)) state.SkipWithError("failed");
  }
}
// Time is mostly spent waiting on the socket, off this thread's CPU, so wall time is what is
// measured.
BENCHMARK(BM_ClientExchange)->UseRealTime();

void BM_BareRoundTrip(benchmark::State& state) {
  tui().answer_always(kReply);
  std::string line = zorl::proto::encode(kRequest) + "\n";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed struct keeps the last byte as the terminator when the path is too long.
  std::strncpy(addr.sun_path, tui().path().c_str(), sizeof addr.sun_path - 1);
  char buf[8192];
  for (auto _ : state) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      state.SkipWithError("connect");
      break;
    }
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("write");
    }
    ::shutdown(fd, SHUT_WR);
    std::size_t got = 0;
    // The reply is one line, so the first chunk holding a newline ends it.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      got += n;
      if (std::memchr(buf, '\n', n)) break;
    }
    ::close(fd);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_BareRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
