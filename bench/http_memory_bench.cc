// What clients that never come back cost the HTTP server, measured from outside on the
// real binary:
//   1. event-stream POSTs whose connections are reset while their call waits, each
//      answer some 80 kB: the answers are kept for a resume that never comes; the growth
//      of the server's resident memory against the kept-answer budget;
//   2. a flood of initialize requests, each opening a session no one ends: the server's
//      peak resident memory, and how many were opened;
//   3. as 1, with answers of some 250 bytes: here what is kept beside each answer's text
//      weighs as much as the text;
//   4. and 5. as 1 and 3, with clients that read their answers whole: each answer is
//      still kept for a resume, since a write is no delivery.
// Usage: http_memory_bench [large reset POSTs, default 3000] [initializes, default 12000]
//                          [small reset POSTs, default 150000] [large read POSTs, default
//                          3000] [small read POSTs, default 150000]
// A count of 0 skips its scenario. The small answers run in minutes, within the time an
// answer is kept, so none is dropped for its age.
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_link.h"
#include "link/http/kept_answers.h"
#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using namespace zorl::http::testing;

// Connections open at once while their calls wait, well within the descriptor limit:
// fewer for large answers, whose batch the server holds whole for a moment.
constexpr int kLargeBatch = 20;
constexpr int kSmallBatch = 200;

double mebibytes(long kb) { return kb / 1024.0; }

// A wallet list of one wallet, whose name takes `name` bytes of the answer text: some
// 170 bytes beside it.
std::string wallet_list_reply(std::size_t name) {
  return R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":")" +
         std::string(name, 'n') +
         R"(","address":"addr","network":"mainnet","balance":"1.5"}]})"
         "\n";
}

// How the clients of scenarios 1, 3, 4 and 5 end their POSTs.
enum class Client { Resets, Reads };

void event_stream_posts(const std::string& program, int count, const std::string& reply,
                        int batch_size, Client how) {
  zorl::testing::FakeTui tui;
  tui.answer_always(reply);
  ServedHttp server("127.0.0.1:0", tui.path(), program);
  if (server.port() == 0) std::exit(1);
  const std::string session = open_session(server.port());
  // The answer text each reset POST leaves kept, as a JSON POST gets it.
  const std::size_t answer = HttpConnection(server.port())
                                 .exchange("POST", kMcp, json_post(session), wallet_list_call(1))
                                 .body.size();
  const long start = zorl::testing::resident_kb(server.pid());
  for (int done = 0; done < count;) {
    const int batch = std::min(batch_size, count - done);
    const std::size_t asked = tui.requests().size();
    if (how == Client::Resets) tui.hold();
    std::vector<std::unique_ptr<HttpConnection>> clients;
    for (int i = 0; i < batch; ++i) {
      clients.push_back(std::make_unique<HttpConnection>(server.port()));
      clients.back()->send("POST", kMcp, stream_post(session), wallet_list_call(done + i + 2));
    }
    if (how == Client::Reads) {
      for (auto& client : clients) client->read_all();
      done += batch;
      continue;
    }
    if (!tui.wait_for_requests(asked + batch, std::chrono::seconds(60))) {
      std::fprintf(stderr, "the calls did not reach the TUI\n");
      std::exit(1);
    }
    for (auto& client : clients) client->reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tui.release();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         tui.held_open() > 0 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done += batch;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long end = zorl::testing::resident_kb(server.pid());
  const double budget = zorl::http::kKeptAnswerBytes / 1024.0 / 1024.0;
  std::printf(
      "%d %s event-stream POSTs, answers of %zu bytes: resident %.1f MiB -> %.1f MiB, "
      "grown by %.1f MiB = %.0f%% of the %.0f MiB kept-answer budget (peak %.1f MiB)\n",
      count, how == Client::Resets ? "reset" : "read", answer, mebibytes(start), mebibytes(end),
      mebibytes(end - start), 100 * mebibytes(end - start) / budget, budget,
      mebibytes(zorl::testing::process_status(server.pid()).peak_resident_kb));
}

void session_flood(const std::string& program, int count) {
  ServedHttp server("127.0.0.1:0", "/nonexistent/zorl/link.sock", program);
  if (server.port() == 0) std::exit(1);
  HttpConnection connection(server.port());
  int opened = 0, refused = 0;
  for (int i = 0; i < count; ++i) {
    Reply reply = connection.exchange("POST", kMcp, json_post(), initialize_text());
    opened += reply.status == 200;
    refused += reply.status == 503;
  }
  const auto end = zorl::testing::process_status(server.pid());
  std::printf("%d initialize requests: %d sessions opened, %d refused; peak resident %.1f MiB\n",
              count, opened, refused, mebibytes(end.peak_resident_kb));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = zorl::bench::link_binary();
  const int posts = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int sessions = argc > 2 ? std::atoi(argv[2]) : 12000;
  const int small_posts = argc > 3 ? std::atoi(argv[3]) : 150000;
  const int read_posts = argc > 4 ? std::atoi(argv[4]) : 3000;
  const int small_read_posts = argc > 5 ? std::atoi(argv[5]) : 150000;

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  std::printf("%s\n", program.c_str());
  const std::string large = wallet_list_reply(80 * 1000);
  const std::string small = wallet_list_reply(91);
  if (posts > 0) event_stream_posts(program, posts, large, kLargeBatch, Client::Resets);
  if (sessions > 0) session_flood(program, sessions);
  if (small_posts > 0) event_stream_posts(program, small_posts, small, kSmallBatch, Client::Resets);
  if (read_posts > 0) event_stream_posts(program, read_posts, large, kLargeBatch, Client::Reads);
  if (small_read_posts > 0) {
    event_stream_posts(program, small_read_posts, small, kSmallBatch, Client::Reads);
  }
  return 0;
}
