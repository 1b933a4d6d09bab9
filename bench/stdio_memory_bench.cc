// What an agent that stops reading its answers costs the server over standard streams,
// measured from outside on the real binary:
//   1. a million pings written while nothing reads the server's standard output (from a
//      thread of their own, as the server stops reading them): the growth of the server's
//      resident memory, from before the pings to its peak once the writer has stalled;
//      then the agent reads, and every answer must arrive, in order;
//   2. a burst of tool calls all running at once, each answered with some 0.9 MB, while
//      nothing reads standard output: the growth to the server's peak, then, once the
//      agent has read every answer (each id once), what the server still holds ten
//      seconds later;
//   3. the same with the calls sent in batches, whose answers each batch gathers until its
//      last one comes.
// Usage: stdio_memory_bench [pings, default 1000000] [burst calls, default 500]
//                           [answer bytes, default 900000] [batched calls, default 512]
//                           [calls per batch, default 128]
// A count of 0 skips its scenario.
// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/bench_link.h"
#include "bench/stdio_flood.h"
#include "tests/e2e/stdio_peer.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"

namespace {

using zorl::testing::request;
using zorl::testing::StdioPeer;

double megabytes(long kb) { return kb / 1024.0; }

int pings_unread(const std::string& program, long pings) {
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

  std::printf(
      "%ld unread pings over standard streams: resident %.1f MB before, peak %.1f MB, grown "
      "by %.1f MB; %ld lines written before the agent read\n",
      pings, megabytes(before_kb), megabytes(peak_kb), megabytes(peak_kb - before_kb), taken);
  std::printf("  answered once it read: %ld of %ld, ids matched%s%s\n", answered, pings,
              wrong.empty() ? "" : "; wrong answer: ", wrong.substr(0, 120).c_str());
  return answered == pings ? 0 : 1;
}

// A wallet_transactions reply whose answer text takes some `bytes`: records of some 200
// bytes of text each, as a long history has them.
std::string transactions_reply(std::size_t bytes) {
  const std::size_t records = bytes / 195 + 1;
  std::string reply = R"({"type":"wallet_transactions","request_id":"r","transactions":[)";
  for (std::size_t i = 0; i < records; ++i) {
    if (i > 0) reply += ',';
    reply += R"({"signature":")" + std::string(88, static_cast<char>('a' + i % 26)) +
             R"(","timestamp":)" + std::to_string(1700000000 + i) +
             R"(,"direction":"received","amount":"2.5","counterparty":")" + std::string(44, 'C') +
             R"(","token_mint":null,"token_symbol":null,"success":true,"memo":"rent")"
             "}";
  }
  reply += R"(],"total_count":)" + std::to_string(records) + "}\n";
  return reply;
}

// Waits until the server's peak has not moved for a second and a half: how long a burst
// may take to settle is a deliberate passage of time here.
long settled_peak_kb(pid_t pid) {
  long peak = zorl::testing::process_status(pid).peak_resident_kb;
  for (auto still_since = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - still_since < std::chrono::milliseconds(1500);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = zorl::testing::process_status(pid).peak_resident_kb;
    if (now != peak) still_since = std::chrono::steady_clock::now();
    peak = now;
  }
  return peak;
}

// The burst's calls as lines: one call each, or batches of `per_batch` (0 for none).
std::string burst_lines(int calls, int per_batch) {
  std::string lines;
  nlohmann::json batch = nlohmann::json::array();
  for (int id = 1; id <= calls; ++id) {
    auto call = zorl::testing::tool_call(id, "wallet_transactions", zorl::bench::kArguments);
    if (per_batch == 0) {
      lines += call.dump() + '\n';
      continue;
    }
    batch.push_back(std::move(call));
    if (static_cast<int>(batch.size()) == per_batch || id == calls) {
      lines += batch.dump() + '\n';
      batch = nlohmann::json::array();
    }
  }
  return lines;
}

int burst_unread(const std::string& program, int calls, std::size_t answer_bytes, int per_batch) {
  zorl::testing::FakeTui tui;
  tui.answer_always(transactions_reply(answer_bytes));
  // Standard error is left unread: the reply events would otherwise pile up here.
  StdioPeer server({{"ZORL_SOCKET_PATH", tui.path()}}, program.c_str(), false);
  server.handshake();
  const long before_kb = zorl::testing::resident_kb(server.pid());

  // Every call reaches the TUI before any is answered: all of them run at once.
  tui.hold();
  server.send_bytes(burst_lines(calls, per_batch));
  if (!tui.wait_for_requests(calls, std::chrono::seconds(60))) {
    std::fprintf(stderr, "the calls did not reach the TUI\n");
    return 1;
  }
  tui.release();
  const long peak_kb = settled_peak_kb(server.pid());
  const long unread_kb = zorl::testing::resident_kb(server.pid());

  // The agent reads: each call is answered once, with the whole text.
  std::set<long> ids;
  std::size_t answer_size = 0;
  std::string wrong;
  auto whole = [&ids](nlohmann::json& answer) {
    const auto& text = answer["result"]["content"][0]["text"];
    return answer["id"].is_number_integer() && ids.insert(answer["id"].get<long>()).second &&
           text.is_string() && text.get_ref<const std::string&>().rfind("Showing ", 0) == 0;
  };
  while (static_cast<int>(ids.size()) < calls && wrong.empty()) {
    // A batch's answer of a hundred megabytes may take the server, on a busy machine,
    // longer than the peer's patience to make: six patiences are given it.
    auto line = server.read_line();
    for (int more = 0; !line && more < 5; ++more) line = server.read_line();
    if (!line) {
      wrong = "(no more answers)";
      break;
    }
    auto answer = nlohmann::json::parse(*line, nullptr, false);
    bool right = answer.is_array() == (per_batch != 0) && !answer.empty();
    if (answer.is_array()) {
      for (auto& element : answer) right = right && whole(element);
      answer_size = right ? (line->size() + 1) / answer.size() : answer_size;
    } else {
      right = right && whole(answer);
      answer_size = line->size() + 1;
    }
    if (!right) wrong = line->substr(0, 120);
  }
  const bool all = wrong.empty() && ids.size() == static_cast<std::size_t>(calls) &&
                   *ids.begin() == 1 && *ids.rbegin() == calls;
  const long drained_kb = zorl::testing::resident_kb(server.pid());
  // What the server gives back once its answers are out, given time: ten seconds, waited
  // on purpose.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long after_kb = zorl::testing::resident_kb(server.pid());

  std::printf(
      "%d concurrent calls%s answering %zu bytes each over standard streams, output unread: "
      "resident %.1f MiB before, peak %.1f MiB, grown by %.1f MiB (%.1f MiB while unread)\n",
      calls, per_batch == 0 ? "" : (" in batches of " + std::to_string(per_batch)).c_str(),
      answer_size, megabytes(before_kb), megabytes(peak_kb), megabytes(peak_kb - before_kb),
      megabytes(unread_kb));
  std::printf(
      "  once read: %zu of %d answered, each id once%s%s; resident %.1f MiB at once, %.1f MiB "
      "ten seconds later, %.1f MiB above the start\n",
      ids.size(), calls, wrong.empty() ? "" : "; wrong answer: ", wrong.c_str(),
      megabytes(drained_kb), megabytes(after_kb), megabytes(after_kb - before_kb));
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const long pings = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 500;
  const std::size_t answer_bytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 900000;
  const int batched = argc > 4 ? std::atoi(argv[4]) : 512;
  const int per_batch = argc > 5 ? std::atoi(argv[5]) : 128;
  const std::string program = zorl::bench::link_binary();

  std::printf("%s\n", program.c_str());
  int failed = 0;
  if (pings > 0) failed |= pings_unread(program, pings);
  if (calls > 0) failed |= burst_unread(program, calls, answer_bytes, 0);
  if (batched > 0 && per_batch > 0)
    failed |= burst_unread(program, batched, answer_bytes, per_batch);
  return failed;
}
