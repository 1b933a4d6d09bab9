// Serving over streamable HTTP as an agent's host sees it, measured in one run:
//   1. sequential tool calls on one session, next to sequential calls over standard
//      streams against the same fake TUI (which answers at once): the time per call and
//      the ratio HTTP / stdio;
//   2. tool calls per second with 1, 8 and 64 sessions, each on a connection of its own
//      with one call at a time;
//   3. the server's idle memory, and its peak memory and threads with 1,000 sessions each
//      holding one pending call (the fake TUI holds every reply).
// The HTTP client is an ordinary one: a plain blocking socket without TCP_NODELAY that
// writes each request at once and reads each whole response, and opens its session over
// the same keep-alive connection it then calls on. Both servers log at their
// default level to a pipe that a thread drains. Figures are medians of several rounds.
// Usage: http_bench [seconds per phase, default 0.5] [rounds, default 11]
//                   [held sessions, default 1000]
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).
// ZORL_BENCH_BEFORE names an earlier build to pair against instead: both servers run side
// by side, each with its own fake TUI and 64 sessions, and every round measures each of
// phase 2's loads on both, in an order that alternates from round to round. It prints, per
// load, the ratio (this build / before) of calls per second and of the server's processor
// time per call, medians of the rounds' own ratios, so a change in the machine's load
// between rounds enters no ratio. Measure on a machine doing nothing else.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_link.h"
#include "tests/e2e/served_http.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/loopback.h"
#include "tests/support/process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zorl::http::testing;

const std::string kReply = R"({"type":"wallet_list","request_id":"r","wallets":[]})"
                           "\n";
constexpr std::string_view kStreamAccept = "application/json, text/event-stream";
constexpr std::string_view kJsonAccept = "application/json";

// One keep-alive connection of a plain client: each request leaves in one write, and a
// call returns once the whole response (by its length, or to its last chunk) is read.
class PlainClient {
 public:
  explicit PlainClient(unsigned short port) : fd_(zorl::testing::connect_loopback(port)) {
    if (fd_ < 0) {
      std::perror("connect");
      std::exit(1);
    }
  }
  ~PlainClient() { ::close(fd_); }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  // Opens a session over this connection, as a client with a keep-alive pool does, and
  // makes it the one later calls go to.
  void open_session() {
    post(kJsonAccept, initialize_text());
    post(kJsonAccept, kInitialized);
    if (session_.empty()) {
      std::fprintf(stderr, "no session\n");
      std::exit(1);
    }
  }

  // POSTs `body` to the session; returns the response body, empty when the status was
  // not 200 or the connection failed.
  std::string post(std::string_view accept, const std::string& body) {
    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: ";
    request.append(accept);
    request += "\r\nContent-Type: application/json\r\n";
    if (!session_.empty()) request += "Mcp-Session-Id: " + session_ + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      return {};
    }
    return read_response();
  }

 private:
  bool fill() {
    char chunk[16384];
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got <= 0) return false;
    in_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  // Bytes up to and including `delimiter`, read as needed.
  bool take_through(std::string_view delimiter, std::string& out) {
    std::size_t at;
    while ((at = in_.find(delimiter)) == std::string::npos) {
      if (!fill()) return false;
    }
    out.assign(in_, 0, at + delimiter.size());
    in_.erase(0, at + delimiter.size());
    return true;
  }

  bool take(std::size_t count, std::string& out) {
    while (in_.size() < count) {
      if (!fill()) return false;
    }
    out.append(in_, 0, count);
    in_.erase(0, count);
    return true;
  }

  std::string read_response() {
    std::string head;
    if (!take_through("\r\n\r\n", head)) return {};
    bool ok = head.compare(0, 12, "HTTP/1.1 200") == 0;
    std::string original = head;
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (std::size_t at = head.find("mcp-session-id: "); at != std::string::npos) {
      at += 16;
      session_ = original.substr(at, original.find("\r\n", at) - at);
    }
    std::string body;
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        std::string size_line;
        if (!take_through("\r\n", size_line)) return {};
        std::size_t size = std::strtoul(size_line.c_str(), nullptr, 16);
        if (size == 0) {
          std::string end;
          if (!take_through("\r\n", end)) return {};
          break;
        }
        std::string crlf;
        if (!take(size, body) || !take_through("\r\n", crlf)) return {};
      }
    } else {
      std::size_t at = head.find("content-length: ");
      std::size_t length = at == std::string::npos ? 0 : std::strtoul(&head[at + 16], nullptr, 10);
      if (!take(length, body)) return {};
    }
    return ok ? body : std::string();
  }

  int fd_;
  std::string in_;
  std::string session_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Calls per second over `seconds` with one thread per client, each on its own session.
double calls_per_second(const std::vector<std::unique_ptr<PlainClient>>& clients, std::size_t count,
                        std::string_view accept, double seconds) {
  std::atomic<long> calls{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, &client = *clients[i]] {
      for (int n = 0; !stop; ++n) {
        if (client.post(accept, wallet_list_call(n + 2)).find("result") == std::string::npos) {
          failed = true;
          return;
        }
        ++calls;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  if (failed) {
    std::fprintf(stderr, "a call failed\n");
    std::exit(1);
  }
  return calls / std::chrono::duration<double>(Clock::now() - start).count();
}

// Microseconds per sequential call over standard streams.
double stdio_call_us(zorl::testing::StdioPeer& server, double seconds) {
  const nlohmann::json arguments = nlohmann::json::object();
  long calls = 0;
  auto start = Clock::now();
  auto until = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (!server.ask(zorl::testing::tool_call(calls + 10, "wallet_list", arguments))
             .contains("result")) {
      std::fprintf(stderr, "a stdio call failed\n");
      std::exit(1);
    }
    ++calls;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// One server of a paired run, with its own fake TUI and 64 sessions.
struct PairedServer {
  explicit PairedServer(const std::string& program) : server("127.0.0.1:0", tui.path(), program) {
    tui.answer_always(kReply);
    if (server.port() == 0) std::exit(1);
    for (int i = 0; i < 64; ++i) {
      clients.push_back(std::make_unique<PlainClient>(server.port()));
      clients.back()->open_session();
    }
  }

  struct Phase {
    double rate;         // calls per second
    double cpu_us_call;  // the server's processor time per call
  };
  Phase measure(std::size_t sessions, double seconds) {
    const long long cpu_before = zorl::testing::cpu_ns(server.pid());
    const auto start = Clock::now();
    const double rate = calls_per_second(clients, sessions, kStreamAccept, seconds);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long long cpu = zorl::testing::cpu_ns(server.pid()) - cpu_before;
    return {rate, cpu / 1e3 / (rate * elapsed)};
  }

  zorl::testing::FakeTui tui;
  ServedHttp server;
  std::vector<std::unique_ptr<PlainClient>> clients;
};

int paired(const char* before, double seconds, int rounds) {
  PairedServer now(zorl::bench::link_binary());
  PairedServer earlier(before);
  const std::size_t loads[] = {1, 8, 64};
  std::vector<double> rate_ratio[3], cpu_ratio[3], rate_now[3], rate_before[3], cpu_now[3],
      cpu_before[3];
  for (int round = 0; round < rounds; ++round) {
    for (int load = 0; load < 3; ++load) {
      PairedServer::Phase a{}, b{};
      if (round % 2 == 0) {
        a = now.measure(loads[load], seconds);
        b = earlier.measure(loads[load], seconds);
      } else {
        b = earlier.measure(loads[load], seconds);
        a = now.measure(loads[load], seconds);
      }
      rate_ratio[load].push_back(a.rate / b.rate);
      cpu_ratio[load].push_back(a.cpu_us_call / b.cpu_us_call);
      rate_now[load].push_back(a.rate);
      rate_before[load].push_back(b.rate);
      cpu_now[load].push_back(a.cpu_us_call);
      cpu_before[load].push_back(b.cpu_us_call);
    }
  }
  std::printf("paired against %s: medians of %d rounds of %.2f s per phase\n", before, rounds,
              seconds);
  std::printf(
      "sessions   calls/s now   before   ratio    server CPU us/call now   before   ratio\n");
  for (int load = 0; load < 3; ++load) {
    std::printf("%8zu  %12.0f %8.0f  %5.2fx  %23.1f %8.1f  %5.2fx\n", loads[load],
                median(rate_now[load]), median(rate_before[load]), median(rate_ratio[load]),
                median(cpu_now[load]), median(cpu_before[load]), median(cpu_ratio[load]));
  }
  auto held_now = zorl::testing::process_status(now.server.pid());
  auto held_before = zorl::testing::process_status(earlier.server.pid());
  std::printf("peak RSS under the load: now %.1f MB, before %.1f MB\n",
              held_now.peak_resident_kb / 1024.0, held_before.peak_resident_kb / 1024.0);
  now.server.stop();
  earlier.server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
  int held = argc > 3 ? std::atoi(argv[3]) : 1000;
  const std::string program = zorl::bench::link_binary();

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (const char* before = std::getenv("ZORL_BENCH_BEFORE"); before != nullptr && *before) {
    return paired(before, seconds, rounds);
  }

  zorl::testing::FakeTui tui;
  tui.answer_always(kReply);
  ServedHttp server("127.0.0.1:0", tui.path(), program);
  if (server.port() == 0) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto idle = zorl::testing::process_status(server.pid());

  zorl::testing::StdioPeer stdio({{"ZORL_SOCKET_PATH", tui.path()}}, program.c_str());
  stdio.handshake();

  std::vector<std::unique_ptr<PlainClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<PlainClient>(server.port()));
    clients.back()->open_session();
  }

  // Each round measures its phases back to back, and each ratio compares phases of one
  // round, so a change in the machine's load between rounds does not enter a ratio.
  std::vector<double> stdio_us, json_us, stream_us, rate1, rate8, rate64;
  std::vector<double> json_ratio, stream_ratio, ratio8, ratio64;
  for (int round = 0; round < rounds; ++round) {
    stdio_us.push_back(stdio_call_us(stdio, seconds));
    json_us.push_back(1e6 / calls_per_second(clients, 1, kJsonAccept, seconds));
    rate1.push_back(calls_per_second(clients, 1, kStreamAccept, seconds));
    stream_us.push_back(1e6 / rate1.back());
    rate8.push_back(calls_per_second(clients, 8, kStreamAccept, seconds));
    rate64.push_back(calls_per_second(clients, 64, kStreamAccept, seconds));
    json_ratio.push_back(json_us.back() / stdio_us.back());
    stream_ratio.push_back(stream_us.back() / stdio_us.back());
    ratio8.push_back(rate8.back() / rate1.back());
    ratio64.push_back(rate64.back() / rate1.back());
  }
  auto loaded = zorl::testing::process_status(server.pid());

  std::printf("medians of %d rounds of %.2f s per phase (ratios: median of the rounds' own)\n",
              rounds, seconds);
  std::printf("sequential call, stdio:                      %9.1f us\n", median(stdio_us));
  std::printf("sequential call, HTTP, JSON answer:          %9.1f us  (%.2f x stdio)\n",
              median(json_us), median(json_ratio));
  std::printf("sequential call, HTTP, event-stream answer:  %9.1f us  (%.2f x stdio)\n",
              median(stream_us), median(stream_ratio));
  std::printf(" 1 session:  %9.0f calls/s\n", median(rate1));
  std::printf(" 8 sessions: %9.0f calls/s  (%.2f x one session)\n", median(rate8), median(ratio8));
  std::printf("64 sessions: %9.0f calls/s  (%.2f x one session)\n", median(rate64),
              median(ratio64));
  std::printf("idle: peak RSS %.1f MB, threads %ld; after the load: threads %ld\n",
              idle.peak_resident_kb / 1024.0, idle.threads, loaded.threads);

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
  auto holding = zorl::testing::process_status(server.pid());
  std::printf("%d sessions each holding a call: peak RSS %.1f MB, threads %ld\n", held,
              holding.peak_resident_kb / 1024.0, holding.threads);
  tui.release();
  int answered = 0;
  for (auto& connection : waiting) answered += connection->read_all().status == 200;
  std::printf("answers after release: %d of %d\n", answered, held);
  server.stop();
  return answered == held ? 0 : 1;
}
