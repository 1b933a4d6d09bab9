// The bound on the tool calls that wait for the TUI, seen from outside on the real binary:
// one session never takes every seat, a call ended for its seat leaves an answer that a
// resume gets, and a bound full of waiting calls leaves room for /health and a new
// session at a low descriptor limit.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/served_http.h"
#include "tests/e2e/server_descriptors.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_tui.h"
#include "tests/support/process_status.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using zorl::testing::FakeTui;
using zorl::testing::open_descriptors;

constexpr std::chrono::seconds kPatience{10};
constexpr std::string_view kTooManyCalls = "too many calls waiting for the TUI";
constexpr std::string_view kEndedForRoom =
    "ended: too many calls were waiting for the TUI; the person at the TUI may have acted on "
    "it";

std::string send_call(int id, const std::string& recipient) {
  return zorl::testing::tool_call(
             id, "wallet_send", json{{"wallet", "main"}, {"recipient", recipient}, {"amount", "1"}})
      .dump();
}

std::string balance_call(int id) {
  return zorl::testing::tool_call(id, "wallet_balance", json{{"wallet", "main"}}).dump();
}

// The TUI's person sends each transfer at once, signed after its recipient, and the TUI
// tells balances; tests hold the requests of those the person is away for.
void answer_as_the_wallet(FakeTui& tui) {
  tui.answer_with([](const std::string& line) -> std::optional<std::string> {
    const json request = json::parse(line, nullptr, false);
    const std::string type = request.value("type", "");
    json reply{{"type", type}, {"request_id", request.value("request_id", "")}};
    if (type == "wallet_send") {
      reply = {{"type", "transaction_result"},
               {"request_id", request.value("request_id", "")},
               {"success", true},
               {"signature", "sig-" + request.value("recipient", "")}};
    } else if (type == "wallet_balance") {
      reply["sol_balance"] = "2.5";
      reply["tokens"] = json::array();
    } else {
      return kOneWallet + "\n";
    }
    return reply.dump() + "\n";
  });
}

// True when the TUI request `line` is a transfer to `recipient`.
bool sends_to(const std::string& line, const std::string& recipient) {
  const json request = json::parse(line, nullptr, false);
  return request.value("type", "") == "wallet_send" && request.value("recipient", "") == recipient;
}

// The error an answer carries; empty when it carries none.
std::string error_message(const json& answer) {
  return answer.contains("error") ? answer["error"].value("message", "") : "";
}

// A call POSTed in JSON form to `session` on a connection of its own, once it waits at the
// TUI; none when it was refused at once for the bound (or nothing came in the patience).
std::unique_ptr<HttpConnection> waiting_call(unsigned short port, const FakeTui& tui,
                                             const std::string& session, int id) {
  const std::size_t asked = tui.requests().size();
  auto connection = std::make_unique<HttpConnection>(port);
  connection->receive_limit(static_cast<int>(kPatience.count()));
  connection->send("POST", kMcp, json_post(session), wallet_list_call(id));
  bool taken = false;
  const bool decided = zorl::testing::wait_until(Clock::now() + kPatience, [&] {
    taken = tui.requests().size() > asked;
    return taken || connection->answer_waiting();
  });
  if (taken) return connection;
  if (!decided) {
    ADD_FAILURE() << "call " << id << " neither reached the TUI nor was answered";
    return nullptr;
  }
  EXPECT_EQ(error_message(json::parse(connection->read_all().body)), kTooManyCalls);
  return nullptr;
}

// Fills the bound with calls of present clients, each on a connection of its own that stays
// open: calls go to one session until one is refused (its share is taken), then to a new
// session, until a new session's first call is refused: every seat is held for a client
// that is present. Returns the connections of the calls that wait.
std::vector<std::unique_ptr<HttpConnection>> fill_the_bound(unsigned short port, const FakeTui& tui,
                                                            int& id) {
  std::vector<std::unique_ptr<HttpConnection>> waiting;
  for (int sessions = 0; sessions < 64; ++sessions) {
    const std::string session = open_session(port);
    if (session.empty()) return waiting;
    bool first = true;
    while (auto call = waiting_call(port, tui, session, ++id)) {
      waiting.push_back(std::move(call));
      first = false;
    }
    if (first) return waiting;
  }
  ADD_FAILURE() << "the bound was not full after 64 sessions";
  return waiting;
}

// Fault 1: one POST of a batch of 256 transfers, which the person is away for, at the
// common limit of 1,024 descriptors. Its session takes no more than its share: another
// session's balance, which the TUI answers at once, is answered in either form.
TEST(CallBound, ABatchOfOneSessionLeavesSeatsForAnother) {
  constexpr unsigned long kDescriptorLimit = 1024;
  constexpr int kBatch = 256;
  FakeTui tui;
  answer_as_the_wallet(tui);
  tui.hold_only([](const std::string& line) { return sends_to(line, "away"); });
  ServedHttp server("127.0.0.1:0", tui.path(), zorl::testing::ZORL_LINK_BIN_PATH, kDescriptorLimit);
  const std::string greedy = open_session(server.port());
  json batch = json::array();
  for (int id = 1; id <= kBatch; ++id) batch.push_back(json::parse(send_call(id, "away")));
  HttpConnection flooding(server.port());
  flooding.send("POST", kMcp, json_post(greedy), batch.dump());
  // The session takes a batch in one step, and the messages of a session in the order they
  // come: once its first call has reached the TUI, a ping of the session is answered only
  // after each element has its seat or its refusal.
  ASSERT_TRUE(tui.wait_for_requests(1, kPatience));
  ASSERT_EQ(HttpConnection(server.port())
                .exchange("POST", kMcp, json_post(greedy), request_text(kBatch + 1, "ping"))
                .status,
            200);

  const std::string other = open_session(server.port());
  const struct {
    const char* name;
    Headers headers;
  } cases[] = {{"JSON", json_post(other)}, {"event stream", stream_post(other)}};
  int id = kBatch + 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection caller(server.port());
    caller.receive_limit(static_cast<int>(kPatience.count()));
    const Reply reply = caller.exchange("POST", kMcp, c.headers, balance_call(++id));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json answer =
        c.headers == json_post(other) ? json::parse(reply.body) : event_messages(reply.body).at(0);
    EXPECT_EQ(answer["id"], id);
    EXPECT_TRUE(answer.contains("result")) << answer;
    if (answer.contains("result")) {
      EXPECT_NE(tool_text(answer).find("2.5"), std::string::npos) << answer;
    }
  }
}

// Fault 2: an event-stream message whose client reset is ended for its seats once present
// clients fill the bound. A resume with the stream's Last-Event-ID gets the message's
// answer: what its calls already answered (an executed transfer), and for each ended call
// an error that says it was ended and that the person may have acted on it.
TEST(CallBound, AMessageEndedForItsSeatsLeavesItsAnswersForAResume) {
  constexpr unsigned long kDescriptorLimit = 128;  // a bound of some tens of calls
  const json ended = {{"code", -32000}, {"message", kEndedForRoom}};
  // The answer to one call of the message: the transfer's signature, or none when the
  // call was ended.
  struct Expected {
    int id;
    std::optional<std::string> signature;
  };
  const struct {
    const char* name;
    std::string message;
    std::vector<Expected> answers;
  } cases[] = {
      {"a transfer that waited", send_call(2, "away"), {{2, std::nullopt}}},
      {"a batch whose first transfer was sent at once",
       "[" + send_call(2, "present") + "," + send_call(3, "away") + "]",
       {{2, "sig-present"}, {3, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTui tui;
    answer_as_the_wallet(tui);
    tui.hold_only([](const std::string& line) { return !sends_to(line, "present"); });
    ServedHttp server("127.0.0.1:0", tui.path(), zorl::testing::ZORL_LINK_BIN_PATH,
                      kDescriptorLimit);
    ASSERT_NO_FATAL_FAILURE(warm_every_loop(server.port()));
    const std::string session = open_session(server.port());
    const int before = open_descriptors(server.pid());

    HttpConnection client(server.port());
    client.send("POST", kMcp, stream_post(session), c.message);
    const std::string event_id = first_event_id(client.read_until("retry: 3000\n\n").body);
    ASSERT_FALSE(event_id.empty());
    ASSERT_TRUE(zorl::testing::wait_until(Clock::now() + kPatience, [&] {
      for (const std::string& line : tui.requests()) {
        if (sends_to(line, "away")) return true;
      }
      return false;
    }));
    client.reset();
    // The server has let the client go: only the waiting transfer's TUI connection is left.
    ASSERT_TRUE(descriptors_fall_to(server.pid(), before + 1))
        << open_descriptors(server.pid()) << " descriptors, " << before << " before";

    int id = 100;
    const auto present = fill_the_bound(server.port(), tui, id);
    ASSERT_FALSE(present.empty());

    HttpConnection resumer(server.port());
    resumer.receive_limit(static_cast<int>(kPatience.count()));
    resumer.send("GET", kMcp,
                 {{"Accept", "text/event-stream"},
                  {"Mcp-Session-Id", session},
                  {"Last-Event-Id", event_id}});
    const Reply resumed = resumer.read_all();
    EXPECT_EQ(resumed.status, 200);
    // Each case checked apart: one that fails leaves the next to run.
    const std::vector<json> events = event_messages(resumed.body);
    EXPECT_EQ(events.size(), 1u) << resumed.body;
    if (events.size() != 1) continue;
    const json answers = events[0].is_array() ? events[0] : json::array({events[0]});
    EXPECT_EQ(answers.size(), c.answers.size()) << resumed.body;
    if (answers.size() != c.answers.size()) continue;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const Expected& expected = c.answers[i];
      EXPECT_EQ(answers[i]["id"], expected.id);
      if (!expected.signature) {
        EXPECT_EQ(answers[i]["error"], ended) << answers[i];
      } else if (answers[i].contains("result")) {
        EXPECT_NE(tool_text(answers[i]).find(*expected.signature), std::string::npos) << answers[i];
      } else {
        ADD_FAILURE() << answers[i];
      }
    }
  }
}

// A batch of transfers to `recipient`, ids from `first` on.
std::string send_batch(int first, int count, const std::string& recipient) {
  json batch = json::array();
  for (int id = first; id < first + count; ++id)
    batch.push_back(json::parse(send_call(id, recipient)));
  return batch.dump();
}

// How many transfers to `recipient` the TUI has been asked for.
std::size_t sends_asked(const FakeTui& tui, const std::string& recipient) {
  std::size_t count = 0;
  for (const std::string& line : tui.requests()) count += sends_to(line, recipient) ? 1 : 0;
  return count;
}

// A resume takes back no more than its session's share. One session's batch of transfers,
// which the person is away for, takes the session's whole share; its client resets, so
// those seats count as free; a second batch of the session, present, takes the share
// again and fills the bound; then a GET resumes the first batch's stream. Another session,
// open from the start, and a new one each still have a balance answered, and the resumed
// stream is told that its calls were ended for room.
TEST(CallBound, AResumeTakesBackNoSeatsPastItsSessionsShare) {
  constexpr unsigned long kDescriptorLimit = 128;  // a bound of some tens of calls
  constexpr int kBatch = 128;                      // past any one session's share there
  FakeTui tui;
  answer_as_the_wallet(tui);
  tui.hold_only(
      [](const std::string& line) { return sends_to(line, "away-1") || sends_to(line, "away-2"); });
  ServedHttp server("127.0.0.1:0", tui.path(), zorl::testing::ZORL_LINK_BIN_PATH, kDescriptorLimit);
  ASSERT_NO_FATAL_FAILURE(warm_every_loop(server.port()));
  const std::string existing = open_session(server.port());
  const std::string greedy = open_session(server.port());
  // Once a call of a batch has reached the TUI, a ping of its session is answered only
  // after each element has its seat or its refusal.
  const auto seated = [&](const std::string& recipient, int ping_id) {
    ASSERT_TRUE(zorl::testing::wait_until(Clock::now() + kPatience,
                                          [&] { return sends_asked(tui, recipient) > 0; }));
    ASSERT_EQ(HttpConnection(server.port())
                  .exchange("POST", kMcp, json_post(greedy), request_text(ping_id, "ping"))
                  .status,
              200);
  };

  HttpConnection first(server.port());
  first.send("POST", kMcp, stream_post(greedy), send_batch(1, kBatch, "away-1"));
  const std::string event_id = first_event_id(first.read_until("retry: 3000\n\n").body);
  ASSERT_FALSE(event_id.empty());
  ASSERT_NO_FATAL_FAILURE(seated("away-1", 1000));
  first.reset();

  // Until the server has seen the first client go, the session's share is taken and the
  // second batch is refused whole, at once: it is sent again until its calls wait.
  std::unique_ptr<HttpConnection> second;
  ASSERT_TRUE(zorl::testing::wait_until(Clock::now() + kPatience, [&] {
    second = std::make_unique<HttpConnection>(server.port());
    second->receive_limit(static_cast<int>(kPatience.count()));
    second->send("POST", kMcp, json_post(greedy), send_batch(kBatch + 1, kBatch, "away-2"));
    bool taken = false;
    zorl::testing::wait_until(Clock::now() + kPatience, [&] {
      taken = sends_asked(tui, "away-2") > 0;
      return taken || second->answer_waiting();
    });
    return taken;
  }));
  ASSERT_NO_FATAL_FAILURE(seated("away-2", 1001));

  HttpConnection resumer(server.port());
  resumer.receive_limit(static_cast<int>(kPatience.count()));
  resumer.send(
      "GET", kMcp,
      {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", greedy}, {"Last-Event-Id", event_id}});
  // The head leaves once the stream has its new client.
  ASSERT_EQ(resumer.read_until("retry: 3000\n\n").status, 200);

  const struct {
    const char* name;
    std::string session;
  } others[] = {{"a session open from the start", existing},
                {"a new session", open_session(server.port())}};
  int id = 2 * kBatch + 1;
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    HttpConnection caller(server.port());
    caller.receive_limit(static_cast<int>(kPatience.count()));
    const Reply reply = caller.exchange("POST", kMcp, json_post(other.session), balance_call(++id));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json answer = json::parse(reply.body);
    EXPECT_EQ(answer["id"], id);
    EXPECT_TRUE(answer.contains("result")) << answer;
  }

  // The resumed batch: no transfer was sent, its seated calls were ended for room, and
  // the rest were refused at once for its share.
  const std::vector<json> events = event_messages(resumer.read_all().body);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].is_array()) << events[0];
  EXPECT_EQ(events[0].size(), static_cast<std::size_t>(kBatch));
  std::size_t ended = 0;
  for (const json& answer : events[0]) {
    const std::string why = error_message(answer);
    ended += why == kEndedForRoom ? 1 : 0;
    EXPECT_TRUE(why == kEndedForRoom || why == kTooManyCalls) << answer;
  }
  // A call may have been ended before it reached the TUI.
  EXPECT_GT(ended, 0u);
  EXPECT_GE(ended, sends_asked(tui, "away-1"));
}

// Fault 3: at a limit of 64 descriptors, on a machine whose loops hold many of them, a
// bound full of waiting calls still leaves room for /health and for a new session at once,
// each as its client holds it: a monitor keeps its connection open, and an MCP client
// opens its session's stream beside the connection it posts on. The new session's call
// then takes the seat of a call whose client has gone, and reaches the TUI.
TEST(CallBound, AFullBoundLeavesRoomForHealthAndANewSessionAtALowLimit) {
  constexpr unsigned long kDescriptorLimit = 64;
  FakeTui tui;
  tui.answer_always(kOneWallet + "\n");
  tui.hold();
  ServedHttp server("127.0.0.1:0", tui.path(), zorl::testing::ZORL_LINK_BIN_PATH, kDescriptorLimit);
  ASSERT_NO_FATAL_FAILURE(warm_every_loop(server.port()));
  int id = 1;
  auto present = fill_the_bound(server.port(), tui, id);
  ASSERT_FALSE(present.empty());

  HttpConnection health(server.port());
  health.receive_limit(5);
  EXPECT_EQ(health.exchange("GET", "/health").body, "ok");
  HttpConnection newcomer(server.port());
  newcomer.receive_limit(5);
  const Reply opened = newcomer.exchange("POST", kMcp, json_post(), initialize_text());
  ASSERT_EQ(opened.status, 200) << opened.body;
  ASSERT_EQ(newcomer.exchange("POST", kMcp, json_post(opened.session_id), kInitialized).status,
            202);
  HttpConnection listening(server.port());
  listening.receive_limit(5);
  listening.send("GET", kMcp,
                 {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", opened.session_id}});
  ASSERT_EQ(listening.read_until("retry: 3000\n\n").status, 200);

  // A client whose call waits resets: once the server has seen it go, the new session's
  // call takes that call's seat (until then it is refused, each seat held for a client
  // that is present).
  present.front()->reset();
  bool reached = false;
  zorl::testing::wait_until(Clock::now() + kPatience, [&] {
    const std::size_t asked = tui.requests().size();
    newcomer.send("POST", kMcp, json_post(opened.session_id), wallet_list_call(++id));
    zorl::testing::wait_until(Clock::now() + std::chrono::seconds(5), [&] {
      reached = tui.requests().size() > asked;
      return reached || newcomer.answer_waiting();
    });
    if (!reached) {
      const Reply refused = newcomer.read_all();
      EXPECT_EQ(refused.status, 200) << refused.body;
    }
    return reached;
  });
  EXPECT_TRUE(reached);
}

// Where the limit leaves no room for one call beside /health and a new session, start-up
// says so in one WARN line with the limit it needs; at that limit it says nothing.
TEST(CallBound, StartUpWarnsOfALimitTooLowForOneCall) {
  std::optional<unsigned long> needed;
  unsigned long limit = 0;
  {
    // A call needs two descriptors, and /health and a new session one each, beside what
    // the server holds with no client (every loop holds its own before the bound is made):
    // one fewer is too few. Start-up itself has the room of the three others.
    ServedHttp probe("127.0.0.1:0");
    ASSERT_NE(probe.port(), 0);
    // Counted while a client holds a connection open, once the server has answered it (so
    // it has made its bound): what it holds with no client, and that connection.
    HttpConnection client(probe.port());
    ASSERT_EQ(client.exchange("GET", "/health").body, "ok");
    limit = open_descriptors(probe.pid()) - 1 + 3;
    ServedHttp cramped("127.0.0.1:0", "/nonexistent/zorl/link.sock",
                       zorl::testing::ZORL_LINK_BIN_PATH, limit);
    ASSERT_NE(cramped.port(), 0);
    const Ending ending = cramped.stop();
    std::string log;
    for (const std::string& line : ending.log) log += line + "\n";
    EXPECT_EQ(ending.status, 0) << log;
    int warnings = 0;
    for (const std::string& line : ending.log) {
      if (line.find(" WARN ") == std::string::npos) continue;
      ++warnings;
      const std::string marker = "it needs to be at least ";
      const std::size_t at = line.find(marker);
      ASSERT_NE(at, std::string::npos) << line;
      EXPECT_NE(line.find("The open-file limit of " + std::to_string(limit) +
                          " leaves no room for a tool call waiting for the TUI beside /health "
                          "and a new session"),
                std::string::npos)
          << line;
      needed = std::stoul(line.substr(at + marker.size()));
    }
    EXPECT_EQ(warnings, 1) << log;
  }
  ASSERT_TRUE(needed);
  EXPECT_EQ(*needed, limit + 1);
  ServedHttp roomy("127.0.0.1:0", "/nonexistent/zorl/link.sock", zorl::testing::ZORL_LINK_BIN_PATH,
                   *needed);
  ASSERT_NE(roomy.port(), 0);
  const Ending ending = roomy.stop();
  for (const std::string& line : ending.log) {
    EXPECT_EQ(line.find(" WARN "), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace zorl::http::testing
