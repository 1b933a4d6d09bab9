// A host that reads the server's standard error steadily but a little slower than the
// log lines come: tool calls at a steady pace over standard streams, and a reader that
// takes 0.997 of the log bytes those calls write, for a given time. The server's queue of
// log lines then never empties; the figure is the server's peak resident memory, which
// must stay flat however long this runs.
// The server's standard error is a 4 KiB pipe, so that the reader's lag passes what the
// pipe holds within seconds instead of minutes.
// Usage: log_reader_bench [seconds, default 60] [calls per second, default 2000]
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_link.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorl::bench::kArguments;
using zorl::bench::kReply;
using zorl::bench::link_binary;
using zorl::testing::FakeTui;
using zorl::testing::StdioPeer;

constexpr double kReaderPace = 0.997;
constexpr int kErrorPipeBytes = 4096;

void call(StdioPeer& server, int id) {
  auto answer = server.ask(zorl::testing::tool_call(id, "wallet_balance", kArguments));
  if (!answer.contains("result")) {
    std::fprintf(stderr, "no result: %s\n", answer.dump().c_str());
    std::exit(1);
  }
}

// Reads what is there now, without waiting; returns the bytes read.
std::size_t read_now(int fd, std::size_t most) {
  char buffer[65536];
  std::size_t total = 0;
  while (total < most) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 2000;

  FakeTui tui;
  tui.answer_always(kReply);
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}, {"ZORL_LOG", ""}, {"NO_COLOR", "1"}},
                   link_binary(), /*drain_errors=*/false);
  const int errors = server.errors_fd();
  ::fcntl(errors, F_SETPIPE_SZ, kErrorPipeBytes);
  ::fcntl(errors, F_SETFL, ::fcntl(errors, F_GETFL) | O_NONBLOCK);
  server.handshake();

  // The log bytes of one call, read in full.
  int id = 1;
  read_now(errors, SIZE_MAX);
  constexpr int kCalibration = 200;
  std::size_t calibration_bytes = 0;
  for (int i = 0; i < kCalibration; ++i) {
    call(server, id++);
    calibration_bytes += read_now(errors, SIZE_MAX);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  calibration_bytes += read_now(errors, SIZE_MAX);
  const double bytes_per_call = static_cast<double>(calibration_bytes) / kCalibration;
  const long start_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;

  // The reader takes 0.997 of what the calls made so far have logged.
  std::atomic<long> calls{0};
  std::atomic<bool> over{false};
  std::size_t taken = 0;
  std::thread reader([&] {
    while (!over) {
      double allowed = kReaderPace * bytes_per_call * static_cast<double>(calls.load());
      if (allowed > static_cast<double>(taken)) {
        taken += read_now(errors, static_cast<std::size_t>(allowed) - taken);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (long n = 0;; ++n) {
    auto due = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(n) / rate));
    if (due >= end || Clock::now() >= end) break;
    std::this_thread::sleep_until(due);
    call(server, id++);
    calls = n + 1;
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak_kb = zorl::testing::process_status(server.pid()).peak_resident_kb;
  over = true;
  reader.join();

  std::printf(
      "log reader at %.3f of the log's pace for %.0f s (%.0f calls/s, %.0f log bytes a "
      "call, %.2f MB of log lines):\n",
      kReaderPace, took, calls.load() / took, bytes_per_call,
      bytes_per_call * static_cast<double>(calls.load()) / 1e6);
  std::printf("  server peak RSS %.1f MB (%.1f MB when the reader began)\n", peak_kb / 1024.0,
              start_kb / 1024.0);
  return 0;
}
