// A server offered more than it can serve, measured from outside on the real binary: a
// flood of event-stream POSTs of wallet_balance, each on a connection of its own that the
// client closes as soon as its request is written, from several threads as fast as the
// server lets them connect, while the TUI answers only every 100 ms what it was asked
// meanwhile, and the server runs on two cores (its threads pinned to CPUs 0 and 1; the
// clients are pinned elsewhere when the machine has more). Sampled every 100 ms through
// /proc: the server's descriptors and resident memory; and every 250 ms, on a connection
// of its own, whether GET /health answers within a second. After the flood: how long the
// server takes to recover (its descriptors back near where they were before, and /health
// answered at once).
// A server that falls behind should stay within its bounds: its descriptors below its
// limit, its memory within its budgets, /health answered throughout, and a prompt
// recovery.
// Usage: http_overload_bench [flood seconds, default 20] [client threads, default 6]
//                            [descriptor limit, default 4096] [sessions, default 8]
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_link.h"
#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using namespace zorl::http::testing;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pins every thread of `pid` to the first `cpus` CPUs, and this process's threads to the
// others when there are any.
void pin(pid_t pid, int cpus) {
  const int all = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t server{};
  cpu_set_t clients{};
  for (int cpu = 0; cpu < all; ++cpu) CPU_SET(cpu, cpu < cpus || all <= cpus ? &server : &clients);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = ::opendir(tasks.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      ::sched_setaffinity(std::atoi(entry->d_name), sizeof server, &server);
    }
    ::closedir(dir);
  }
  if (all > cpus) ::sched_setaffinity(0, sizeof clients, &clients);
}

// A connection to the server, or -1 when it is not accepted within `patience` (its
// backlog full: the connect waits in the kernel).
int connect_within(unsigned short port, std::chrono::milliseconds patience) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (errno != EINPROGRESS || ::poll(&wait, 1, static_cast<int>(patience.count())) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string stream_post_text(const std::string& session, int id) {
  const std::string body =
      zorl::testing::tool_call(id, "wallet_balance", nlohmann::json{{"wallet", "main"}}).dump();
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Accept: application/json, text/event-stream\r\n"
         "Content-Type: application/json\r\nMcp-Session-Id: " +
         session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// GET /health on a connection of its own: its time in seconds, or a negative value when
// it got no "ok" within a second.
double health(unsigned short port) {
  const auto start = Clock::now();
  const int fd = connect_within(port, std::chrono::seconds(1));
  if (fd < 0) return -1;
  const std::string request =
      "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string got;
  if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    const auto until = start + std::chrono::seconds(1);
    char buffer[512];
    while (got.find("\r\n\r\nok") == std::string::npos && Clock::now() < until) {
      pollfd wait{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (::poll(&wait, 1, static_cast<int>(std::max<long>(left.count(), 0))) != 1) break;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return got.find("\r\n\r\nok") == std::string::npos ? -1 : seconds_since(start);
}

struct Sample {
  double at;
  int descriptors;
  long resident_kb;
};

}  // namespace

int main(int argc, char** argv) {
  const int flood_seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 6;
  const unsigned long limit = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4096;
  const int session_count = argc > 4 ? std::atoi(argv[4]) : 8;
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = own.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &own);

  zorl::testing::FakeTui tui;
  tui.answer_always(zorl::bench::kReply);
  ServedHttp server("127.0.0.1:0", tui.path(), zorl::bench::link_binary(), limit);
  if (server.port() == 0) return 1;
  const unsigned short port = server.port();
  pin(server.pid(), 2);
  std::vector<std::string> sessions;
  for (int i = 0; i < session_count; ++i) sessions.push_back(open_session(port));
  for (int i = 0; i < 20; ++i) health(port);  // every loop has served once
  const int descriptors_before = zorl::testing::open_descriptors(server.pid());
  const long resident_before = zorl::testing::resident_kb(server.pid());

  // The TUI is 100 ms late: it answers every 100 ms what it was asked since.
  std::atomic<bool> done{false};
  std::atomic<bool> flooding{true};
  tui.hold();
  std::thread late([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      tui.release();
      tui.hold();
    }
    tui.release();
  });

  const auto start = Clock::now();
  std::mutex samples_mutex;
  std::vector<Sample> samples;
  std::thread sampler([&] {
    while (!done) {
      const Sample sample{seconds_since(start), zorl::testing::open_descriptors(server.pid()),
                          zorl::testing::resident_kb(server.pid())};
      {
        std::lock_guard lock(samples_mutex);
        samples.push_back(sample);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  int health_asked = 0, health_answered = 0;
  double health_slowest = 0;
  std::thread prober([&] {
    while (flooding) {
      const double took = health(port);
      ++health_asked;
      if (took >= 0) {
        ++health_answered;
        health_slowest = std::max(health_slowest, took);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });

  std::atomic<long> offered{0}, sent{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      for (int id = t; flooding; id += threads) {
        ++offered;
        const int fd = connect_within(port, std::chrono::milliseconds(500));
        if (fd < 0) continue;
        const std::string request = stream_post_text(sessions[id % sessions.size()], 2);
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
          ++sent;
        }
        ::close(fd);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(flood_seconds));
  flooding = false;
  const auto flood_end = Clock::now();
  for (auto& client : clients) client.join();
  prober.join();

  // Recovered: the server holds at most a few descriptors more than before, and /health
  // answers within 100 ms.
  double recovered = -1;
  while (seconds_since(flood_end) < 300) {
    const double took = health(port);
    if (zorl::testing::open_descriptors(server.pid()) <= descriptors_before + 4 && took >= 0 &&
        took < 0.1) {
      recovered = seconds_since(flood_end);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  done = true;
  sampler.join();
  late.join();

  std::printf("%s\n", zorl::bench::link_binary());
  std::printf(
      "flood of %d s from %d threads, limit %lu descriptors, %d sessions: %ld connections "
      "tried, %ld POSTs sent (%.0f/s), %zu reached the TUI\n",
      flood_seconds, threads, limit, session_count, offered.load(), sent.load(),
      sent.load() / static_cast<double>(flood_seconds), tui.requests().size());
  int peak_descriptors = 0;
  long peak_resident = 0;
  std::printf("  seconds  descriptors  resident MiB\n");
  double next_row = 0;
  for (const Sample& sample : samples) {
    peak_descriptors = std::max(peak_descriptors, sample.descriptors);
    peak_resident = std::max(peak_resident, sample.resident_kb);
    if (sample.at >= next_row) {
      std::printf("  %7.1f  %11d  %12.1f\n", sample.at, sample.descriptors,
                  sample.resident_kb / 1024.0);
      next_row += 2;
    }
  }
  std::printf("  descriptors: %d before, peak %d (limit %lu)\n", descriptors_before,
              peak_descriptors, limit);
  std::printf("  resident: %.1f MiB before, peak %.1f MiB, %.1f MiB at the end\n",
              resident_before / 1024.0, peak_resident / 1024.0,
              zorl::testing::resident_kb(server.pid()) / 1024.0);
  std::printf("  /health during the flood: %d of %d answered within 1 s, slowest %.3f s\n",
              health_answered, health_asked, health_slowest);
  if (recovered < 0) {
    std::printf("  not recovered within 300 s of the flood's end\n");
  } else {
    std::printf("  recovered %.1f s after the flood's end\n", recovered);
  }
  return 0;
}
