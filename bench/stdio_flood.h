#pragma once
// Request lines written to a server over standard streams from a thread of their own, so
// that a server that stops reading holds the writer and not the benchmark.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/stdio_peer.h"

namespace zorl::bench {

class Flood {
 public:
  // Writes line(0) to line(lines - 1), each with a line feed added, a thousand to a write.
  Flood(testing::StdioPeer& server, std::function<std::string(long)> line, long lines)
      : thread_([&server, line = std::move(line), lines, this] {
          std::string chunk;
          for (long i = 0; i < lines;) {
            chunk.clear();
            for (int k = 0; k < 1000 && i < lines; ++k, ++i) chunk.append(line(i)).push_back('\n');
            server.send_bytes(chunk);
            written_ = i;
          }
          done_ = true;
        }) {}
  ~Flood() { thread_.join(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Waits until every line is written or writing has stalled for `stall`.
  void settle(std::chrono::milliseconds stall) {
    long seen = -1;
    while (!done_) {
      if (written_ == seen) return;
      seen = written_;
      std::this_thread::sleep_for(stall);
    }
  }
  // The lines written so far.
  long written() const { return written_; }

 private:
  std::atomic<long> written_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace zorl::bench
