#pragma once
// The MCP endpoint over streamable HTTP: POST carries messages to a session, GET opens a
// stream for server messages (or resumes a dropped one), DELETE ends a session. A session
// begins with an initialize request without a session header and is named by the
// "Mcp-Session-Id" header from then on; each gets its own tool server from the factory.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "link/http/answer_stream.h"
#include "link/http/http_message.h"
#include "link/http/kept_answers.h"
#include "link/http/media_types.h"
#include "link/http/response_sink.h"
#include "link/http/session_table.h"
#include "link/http/waiting_calls.h"
#include "link/runtime/call_limit.h"

namespace zorl::http {

// How long the head of an answer waits for the answer it carries: a call the TUI answers
// without a person then leaves in one write, head and answer together, and the client
// wakes once; a call that waits for a person opens its stream after this, which a person
// cannot notice, and its opening block gives the client the id it resumes from. Until
// then the client is not watched, so this is also the earliest that a POST's client is
// seen leaving.
inline constexpr std::chrono::milliseconds kHeadHold{50};

// What the service holds for its clients at most, and how long an answer's head waits;
// tests change them.
struct ServiceLimits {
  std::size_t sessions = kSessionLimit;
  // Tool calls waiting for the TUI, over every session: from the descriptor limit as it is
  // when the service is made.
  std::size_t waiting_calls = runtime::waiting_call_limit();
  std::chrono::milliseconds kept_answer_wait = kKeptAnswerWait;
  std::size_t kept_answer_bytes = kKeptAnswerBytes;
  std::chrono::milliseconds head_hold = kHeadHold;
};

class McpService {
 public:
  // `kept_tap` sees each answer kept for a resume (null in normal serving).
  explicit McpService(ServiceLimits limits = {}, KeptAnswerBudget::KeptTap kept_tap = nullptr);

  // Answers one request to "/mcp" or a path below it. A session opened by it belongs to
  // the loop the request arrived on.
  boost::asio::awaitable<void> handle(const Request& request, ResponseSink& sink);

  // Ends every session and its streams, and refuses new sessions. `life` is held until
  // every session has drained. Any loop.
  void shutdown(std::shared_ptr<void> life);

 private:
  boost::asio::awaitable<void> post(const Request& request, ResponseSink& sink);
  boost::asio::awaitable<void> get(const Request& request, ResponseSink& sink);
  boost::asio::awaitable<void> remove(const Request& request, ResponseSink& sink);

  // The live session named by `id` (the request's session header), held busy, or taken
  // out of the table by Take; empty once the refusal has been sent: 400 when the request
  // names none, 404 when that session is not live.
  enum class Lookup { Find, Take };
  boost::asio::awaitable<BusySession> named_session(std::optional<std::string> id, Lookup how,
                                                    ResponseSink& sink);

  // Hands a POSTed message, as read from its body, to its session and answers the POST
  // with the outcome; the session stays busy meanwhile. A `fresh` session (made for this
  // initialize request) joins the table once it accepted.
  boost::asio::awaitable<void> deliver(BusySession session, bool fresh, AnswerForm form,
                                       nlohmann::json&& message, ResponseSink& sink);
  // The answer to a message the session did not take as a call: refused, with nothing to
  // answer, or come after the session ended. None for any other outcome.
  std::optional<Response> intake_response(const StreamableSession& session, const Outcome& outcome);
  // Answers a message the session did not take as a call. False for any other outcome.
  boost::asio::awaitable<bool> answer_intake(const StreamableSession& session,
                                             const Outcome& outcome, ResponseSink& sink);
  // Answers with one JSON body once the outcome has come (`outcome`, or from `consumer`);
  // `waiting` learns when the client has gone before.
  boost::asio::awaitable<void> answer_json(const StreamableSession& session,
                                           std::shared_ptr<OutcomeHandoff> consumer,
                                           WaitingMessage& waiting, std::optional<Outcome> outcome,
                                           ResponseSink& sink);
  // How a JSON answer ends: the whole response, and, should it have no body, what a body
  // must say in its place once the head has gone ahead with status 200.
  struct JsonEnd {
    Response response;
    std::string_view why;
  };
  JsonEnd json_end(const StreamableSession& session, Outcome& outcome);

  // Streams the answer that `consumer` waits for (or `outcome`, come already) as events,
  // after the event at `after` (0: from the start), keeping the stream alive until it
  // comes. The head waits until `head_at` for the answer, so head, events and the
  // stream's end leave in one write when the answer comes quickly. A `resumed` stream
  // gives way to a newer resume even while it writes the answer.
  boost::asio::awaitable<void> stream_answer(const std::shared_ptr<StreamableSession>& session,
                                             std::uint64_t number,
                                             std::shared_ptr<OutcomeHandoff> consumer,
                                             std::optional<Outcome> outcome,
                                             std::chrono::steady_clock::time_point head_at,
                                             std::uint64_t after, bool resumed, ResponseSink& sink);
  // The standalone stream of a session: nothing but keep-alives until the session ends.
  boost::asio::awaitable<void> stream_idle(const std::shared_ptr<StreamableSession>& session,
                                           ResponseSink& sink);

  SessionTable sessions_;
  const std::shared_ptr<WaitingCalls> waiting_;
  const std::shared_ptr<KeptAnswerBudget> kept_;
  const std::chrono::milliseconds kept_wait_;
  const std::chrono::milliseconds head_hold_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace zorl::http
