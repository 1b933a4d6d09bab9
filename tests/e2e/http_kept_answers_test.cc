// Answers kept for a resume, seen from outside the real binary: a kept answer is held once,
// however many resumes read it, and gives its memory back once they have gone; and one
// session's answers cannot push another session's kept answer out.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/served_http.h"
#include "tests/http/http_client.h"
#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/mcp_messages.h"
#include "tests/support/process_status.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using zorl::testing::resident_kb;
using zorl::testing::wait_until;

constexpr std::chrono::seconds kPatience{30};
constexpr long kMiB = 1024;  // in the kB that /proc reports

// A wallet list whose one wallet has a name of `bytes` bytes: an answer of about as many.
std::string large_list_reply(std::size_t bytes) {
  return one_wallet_named(std::string(bytes, 'n'));
}

Headers resume_headers(const std::string& session, const std::string& event_id) {
  return {
      {"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}, {"Last-Event-Id", event_id}};
}

// POSTs `call` in event-stream form, reads the stream's opening and resets the connection;
// returns the stream's event id. The answer, when it comes, is kept for a resume.
std::string post_then_reset(unsigned short port, const std::string& session,
                            const std::string& call) {
  HttpConnection connection(port);
  connection.send("POST", kMcp, stream_post(session), call);
  const std::string event_id = first_event_id(connection.read_until("retry: 3000\n\n").body);
  EXPECT_FALSE(event_id.empty());
  connection.reset();
  return event_id;
}

// The messages a resume of `event_id` carries, read whole.
std::vector<json> resumed_messages(unsigned short port, const std::string& session,
                                   const std::string& event_id) {
  HttpConnection connection(port);
  // Below the keep-alive interval: a stream that never ends (an ordinary one, opened for an
  // id that resumes nothing) fails the test instead of holding it.
  connection.receive_limit(10);
  Reply reply = connection.exchange("GET", kMcp, resume_headers(session, event_id));
  EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 200);
  EXPECT_TRUE(reply.complete);
  return event_messages(reply.body);
}

// Resumes of one kept answer share it: a client that resumes again and again, reading
// nothing, makes the process hold the answer once, not once per resume, and what they held
// goes back once they close.
TEST(KeptAnswerResumes, ShareTheAnswerAndGiveTheirMemoryBack) {
  constexpr std::size_t kAnswerBytes = 8 * 1024 * 1024;
  zorl::testing::FakeTui tui;
  tui.answer_always(large_list_reply(kAnswerBytes));
  for (int resumes : {20, 100}) {
    SCOPED_TRACE(std::to_string(resumes) + " resumes");
    ServedHttp server("127.0.0.1:0", tui.path());
    const std::string session = open_session(server.port());
    const std::string event_id = post_then_reset(server.port(), session, wallet_list_call(2));
    // Read whole once: the answer is kept.
    std::vector<json> messages = resumed_messages(server.port(), session, event_id);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0]["id"], 2);
    const long start = resident_kb(server.pid());

    std::vector<std::unique_ptr<HttpConnection>> readers;
    for (int i = 0; i < resumes; ++i) {
      readers.push_back(std::make_unique<HttpConnection>(server.port()));
      readers.back()->send("GET", kMcp, resume_headers(session, event_id));
      // The server has begun writing the answer to it, and the reader reads none of it.
      ASSERT_TRUE(wait_until(Clock::now() + kPatience,
                             [&] { return readers.back()->unread_bytes() > 64 * 1024; }));
    }
    const long grown = resident_kb(server.pid()) - start;
    EXPECT_LE(grown, 40 * kMiB) << "grew " << grown / kMiB << " MiB";

    for (auto& reader : readers) reader->close();
    long now = 0;
    EXPECT_TRUE(wait_until(Clock::now() + kPatience,
                           [&] {
                             now = resident_kb(server.pid());
                             return now <= start + 16 * kMiB;
                           }))
        << "still " << (now - start) / kMiB << " MiB above the start";
  }
}

// A transfer's answer, kept for a client that lost its stream, stays kept while another
// session reads more of its own event-stream answers than the whole budget holds: a
// session that keeps more than its share gives up its own answers first.
TEST(KeptAnswerShares, AnotherSessionsAnswersLeaveATransferKept) {
  constexpr std::size_t kListBytes = 1024 * 1024;
  constexpr int kPumped = 87;  // MiB of answers, past the budget of 64
  zorl::testing::FakeTui tui;
  tui.answer_with([](const std::string& line) -> std::optional<std::string> {
    const json request = json::parse(line, nullptr, false);
    if (request.value("type", "") == "wallet_send") {
      return json{{"type", "transaction_result"},
                  {"request_id", request.value("request_id", "")},
                  {"success", true},
                  {"signature", "sig-kept-transfer"}}
                 .dump() +
             "\n";
    }
    return large_list_reply(kListBytes);
  });
  ServedHttp server("127.0.0.1:0", tui.path());
  const std::string sender = open_session(server.port());
  const std::string pumper = open_session(server.port());

  const std::string transfer = post_then_reset(
      server.port(), sender,
      zorl::testing::tool_call(2, "wallet_send",
                               json{{"wallet", "main"}, {"recipient", "away"}, {"amount", "1"}})
          .dump());

  HttpConnection pump(server.port());
  for (int i = 0; i < kPumped; ++i) {
    Reply read = pump.exchange("POST", kMcp, stream_post(pumper), wallet_list_call(10 + i));
    ASSERT_EQ(read.status, 200);
    ASSERT_GT(read.body.size(), kListBytes);
  }

  std::vector<json> messages = resumed_messages(server.port(), sender, transfer);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["id"], 2);
  EXPECT_NE(messages[0].dump().find("sig-kept-transfer"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace zorl::http::testing
