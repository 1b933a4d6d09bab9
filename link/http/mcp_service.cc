#include "link/http/mcp_service.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <nlohmann/json.hpp>

#include "link/http/answer_stream.h"
#include "link/http/event_stream_text.h"
#include "link/http/media_types.h"
#include "link/http/session_id.h"
#include "link/http/streamable_session.h"
#include "link/http/watched_wait.h"
#include "link/mcp/jsonrpc.h"
#include "link/runtime/frame_warning.h"
#include "link/runtime/loop_handover.h"
#include "link/tools/tool_server.h"
#include "link/wire/json_tree.h"
#include "link/wire/wire_types.h"

ZORL_FRAME_WARNING_OFF

namespace zorl::http {

namespace {

using runtime::on_loop;
using runtime::run_on;
namespace asio = boost::asio;
using beast_http::field;
using beast_http::status;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kLastEventIdHeader = "Last-Event-Id";
constexpr std::string_view kAcceptHeader = "Accept";
constexpr std::string_view kContentTypeHeader = "Content-Type";
constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kEventStreamType = "text/event-stream";
constexpr std::string_view kAllowedMethods = "GET, POST, DELETE";

constexpr std::string_view kMethodNotAllowed = "Method Not Allowed";
constexpr std::string_view kNotAcceptablePost =
    "Not Acceptable: Client must accept application/json or text/event-stream";
constexpr std::string_view kNotAcceptableGet =
    "Not Acceptable: Client must accept text/event-stream";
constexpr std::string_view kUnsupportedMediaType =
    "Unsupported Media Type: Content-Type must be application/json";
constexpr std::string_view kSessionIdRequired = "Bad Request: Mcp-Session-Id header is required";
constexpr std::string_view kSessionNotFound = "Session not found";
constexpr std::string_view kHandshakeFailed = "Bad Request: ";
constexpr std::string_view kNoSessionId = "Internal Server Error: no session id could be made";
constexpr std::string_view kShuttingDown = "Service Unavailable: the server is shutting down";
constexpr std::string_view kTooManySessions = "Service Unavailable: too many sessions";
// What a JSON answer whose head has gone ahead of it says in place of a 202 without body.
constexpr std::string_view kAllCancelled = "Accepted: every request in the message was cancelled";
constexpr std::string_view kNothingToAnswer = "Accepted: the message holds no request to answer";

// The head of a JSON answer that goes ahead of its body.
ResponseHead json_head(const std::string& session_id) {
  ResponseHead head{status::ok, 11};
  head.set(field::content_type, kJsonType);
  head.set(kSessionHeader, session_id);
  return head;
}

ResponseHead stream_head(const std::string& session_id) {
  ResponseHead head{status::ok, 11};
  head.set(field::content_type, kEventStreamType);
  head.set(field::cache_control, "no-cache");
  head.set(kSessionHeader, session_id);
  return head;
}

// The session a request names; none when it names none.
std::optional<std::string> session_id_of(const Request& request) {
  if (!has_header(request, kSessionHeader)) return std::nullopt;
  return header_value(request, kSessionHeader);
}

bool is_initialize_request(const json& body) {
  mcp::Message message = mcp::classify(body);
  auto* request = std::get_if<mcp::Request>(&message);
  return request != nullptr && request->method == "initialize";
}

// The event of the answer an outcome carries: none for an outcome without one, and for a
// message whose every request was cancelled.
KeptEvent answer_event(Outcome& outcome) {
  return std::visit(proto::Overloaded{
                        [](Answered& answered) { return std::move(answered.event); },
                        [](const Displaced&) { return KeptEvent(); },
                        [](const Refused&) { return KeptEvent(); },
                        [](const Unanswered&) { return KeptEvent(); },
                        [](const SessionEnded&) { return KeptEvent(); },
                    },
                    outcome);
}

// While a stream's answer is written: a newer resume of the stream displaces it, and the
// write ends with the connection, so that one reader at a time holds a connection for a
// kept answer. `writing` turns false once the write is over, before `sink` is gone.
asio::awaitable<void> end_when_displaced(std::shared_ptr<OutcomeHandoff> consumer,
                                         std::shared_ptr<const bool> writing, ResponseSink* sink) {
  // A wake without a value (the client's watch, or the writer done) only says to look again.
  while (*writing) {
    std::optional<Outcome> next;
    try {
      next = co_await consumer->take_until(Clock::time_point::max());
    } catch (...) {  // a failure handed over now is no answer's: the writer has its own
      continue;
    }
    if (*writing && next && std::holds_alternative<Displaced>(*next)) sink->abort();
  }
}

}  // namespace

McpService::McpService(ServiceLimits limits, KeptAnswerBudget::KeptTap kept_tap)
    : sessions_(limits.sessions),
      waiting_(std::make_shared<WaitingCalls>(limits.waiting_calls)),
      kept_(std::make_shared<KeptAnswerBudget>(limits.kept_answer_bytes, std::move(kept_tap))),
      kept_wait_(limits.kept_answer_wait),
      head_hold_(limits.head_hold) {}

asio::awaitable<void> McpService::handle(const Request& request, ResponseSink& sink) {
  switch (request.method()) {
    case beast_http::verb::post:
      co_await post(request, sink);
      break;
    case beast_http::verb::get:
      co_await get(request, sink);
      break;
    case beast_http::verb::delete_:
      co_await remove(request, sink);
      break;
    default: {
      Response response = refusal(status::method_not_allowed, kMethodNotAllowed);
      response.set(field::allow, kAllowedMethods);
      co_await sink.send(std::move(response));
    }
  }
}

void McpService::shutdown(std::shared_ptr<void> life) {
  stopping_ = true;
  for (auto& session : sessions_.close()) {
    run_on(session->loop(), [session, life] { session->close([life] {}); });
  }
}

asio::awaitable<BusySession> McpService::named_session(std::optional<std::string> id, Lookup how,
                                                       ResponseSink& sink) {
  if (!id) {
    co_await sink.send(refusal(status::bad_request, kSessionIdRequired));
    co_return BusySession();
  }
  BusySession session =
      how == Lookup::Take ? BusySession(sessions_.remove(*id)) : sessions_.find(*id);
  if (!session) co_await sink.send(refusal(status::not_found, kSessionNotFound));
  co_return session;
}

asio::awaitable<void> McpService::post(const Request& request, ResponseSink& sink) {
  std::optional<AnswerForm> form = preferred_answer_form(header_value(request, kAcceptHeader));
  if (!form) {
    co_await sink.send(refusal(status::not_acceptable, kNotAcceptablePost));
    co_return;
  }
  if (!is_json_content_type(header_value(request, kContentTypeHeader))) {
    co_await sink.send(refusal(status::unsupported_media_type, kUnsupportedMediaType));
    co_return;
  }
  std::optional<json> read = wire::read_message(request.body());
  if (!read) {
    co_await sink.send(refusal(status::bad_request, wire::kParseError, wire::kParseErrorText));
    co_return;
  }
  json& body = *read;
  if (!body.is_object() && !(body.is_array() && !body.empty())) {
    co_await sink.send(
        refusal(status::bad_request, wire::kInvalidRequest, wire::kInvalidRequestText));
    co_return;
  }

  BusySession session;
  bool fresh = false;
  std::optional<std::string> id = session_id_of(request);
  if (!id) {
    if (!is_initialize_request(body)) {
      co_await sink.send(refusal(status::bad_request, kSessionIdRequired));
      co_return;
    }
    if (!sessions_.admits()) {
      co_await sink.send(refusal(status::service_unavailable, kTooManySessions));
      co_return;
    }
    std::optional<std::string> made = new_session_id();
    if (!made) {
      co_await sink.send(refusal(status::internal_server_error, kNoSessionId));
      co_return;
    }
    session = BusySession(StreamableSession::open(sink.loop(), std::move(*made),
                                                  tools::server_factory(), kept_, kept_wait_));
    fresh = true;
  } else {
    session = co_await named_session(std::move(id), Lookup::Find, sink);
    if (!session) co_return;
  }

  co_await deliver(std::move(session), fresh, *form, std::move(body), sink);
}

asio::awaitable<void> McpService::deliver(BusySession busy, bool fresh, AnswerForm form,
                                          json&& message, ResponseSink& sink) {
  const std::shared_ptr<StreamableSession>& session = busy.shared();
  auto consumer = OutcomeHandoff::make(co_await asio::this_coro::executor);
  // A JSON answer gives the client no event id, so there is nothing to resume.
  const bool resumable = form == AnswerForm::EventStream;
  const std::uint64_t number = session->new_stream();
  auto waiting = std::make_shared<WaitingMessage>(waiting_, session->shared_use());
  // The message was read once, by post(), and moves into the session on its loop.
  run_on(session->loop(),
         [session, consumer, number, resumable, waiting, message = std::move(message)]() mutable {
           try {
             session->submit(std::move(message), number, consumer, resumable, waiting);
           } catch (...) {
             consumer->fail(std::current_exception());
           }
         });
  // The one thing the POST awaits: the head's hold. A call that needs no person is
  // answered within it, in one write; a fresh session's initialize is answered at once.
  // The client is watched only from its end on, so a departure is seen no earlier.
  std::optional<Outcome> outcome =
      co_await consumer->take_until(fresh ? Clock::time_point::max() : Clock::now() + head_hold_);

  if (outcome && co_await answer_intake(*session, *outcome, sink)) co_return;
  if (fresh) {
    SessionTable::Admission admitted = sessions_.insert(session);
    if (auto displaced = std::move(admitted.displaced)) {
      run_on(displaced->loop(), [displaced] { displaced->close(); });
    }
    if (admitted.result != SessionTable::Insert::Done) {
      run_on(session->loop(), [session] { session->close(); });
      co_await sink.send(refusal(
          status::service_unavailable,
          admitted.result == SessionTable::Insert::Full ? kTooManySessions : kShuttingDown));
      co_return;
    }
  }

  if (form == AnswerForm::EventStream) {
    co_await stream_answer(session, number, std::move(consumer), std::move(outcome), Clock::now(),
                           0, false, sink);
  } else {
    co_await answer_json(*session, std::move(consumer), *waiting, std::move(outcome), sink);
  }
}

std::optional<Response> McpService::intake_response(const StreamableSession& session,
                                                    const Outcome& outcome) {
  // Refusals and the empty acceptance are made here; an answer, or news that a newer
  // consumer took it, is for the caller's form to write.
  std::optional<Response> response = std::visit(
      proto::Overloaded{
          [&](const Refused& refused) -> std::optional<Response> {
            // The handshake failed: the session takes nothing more.
            auto ended = sessions_.remove(session.id());
            if (ended) run_on(ended->loop(), [ended] { ended->close(); });
            return refusal(status::bad_request, std::string(kHandshakeFailed) + refused.why);
          },
          [](const SessionEnded&) -> std::optional<Response> {
            return refusal(status::not_found, kSessionNotFound);
          },
          [&](const Unanswered&) -> std::optional<Response> {
            Response accepted = empty_response(status::accepted);
            accepted.set(kSessionHeader, session.id());
            return accepted;
          },
          [](const Answered&) -> std::optional<Response> { return std::nullopt; },
          [](const Displaced&) -> std::optional<Response> { return std::nullopt; },
      },
      outcome);
  return response;
}

asio::awaitable<bool> McpService::answer_intake(const StreamableSession& session,
                                                const Outcome& outcome, ResponseSink& sink) {
  std::optional<Response> response = intake_response(session, outcome);
  if (!response) co_return false;
  co_await sink.send(std::move(*response));
  co_return true;
}

McpService::JsonEnd McpService::json_end(const StreamableSession& session, Outcome& outcome) {
  // Under load, how the session took the message may come only after the hold: a refusal
  // has its body, and a message with nothing to answer its acceptance.
  if (std::optional<Response> intake = intake_response(session, outcome)) {
    return {std::move(*intake), kNothingToAnswer};
  }
  // No answer will come with the rest, yet the client still gets a status line, with no
  // body: the server is stopping, the session was ended under the call, or every request
  // in the message was cancelled.
  auto without_answer = [&](status code, std::string_view why) -> JsonEnd {
    if (stopping_) return {empty_response(status::service_unavailable), kShuttingDown};
    return {empty_response(code), why};
  };
  return std::visit(
      proto::Overloaded{
          [&](Answered& answered) {
            if (!answered.text) {
              if (answered.session_ended)
                return without_answer(status::not_found, kSessionNotFound);
              JsonEnd cancelled = without_answer(status::accepted, kAllCancelled);
              if (!stopping_) cancelled.response.set(kSessionHeader, session.id());
              return cancelled;
            }
            Response ok = make_response(status::ok, kJsonType, std::move(*answered.text));
            ok.set(kSessionHeader, session.id());
            return JsonEnd{std::move(ok), {}};
          },
          // A JSON answer has one consumer, so nothing displaces it; and the intake above
          // made the other outcomes' responses. Each still answers as a session that is gone.
          [&](const Displaced&) { return without_answer(status::not_found, kSessionNotFound); },
          [&](const Refused&) { return without_answer(status::not_found, kSessionNotFound); },
          [&](const Unanswered&) { return without_answer(status::not_found, kSessionNotFound); },
          [&](const SessionEnded&) { return without_answer(status::not_found, kSessionNotFound); },
      },
      outcome);
}

asio::awaitable<void> McpService::answer_json(const StreamableSession& session,
                                              std::shared_ptr<OutcomeHandoff> consumer,
                                              WaitingMessage& waiting,
                                              std::optional<Outcome> outcome, ResponseSink& sink) {
  WatchedWait wait(sink, std::move(consumer), std::move(outcome));
  bool opened = false;  // the head has gone ahead of the answer
  for (;;) {
    switch (co_await wait.until(Clock::time_point::max())) {
      case WatchedWait::Woke::Outcome:
        break;
      case WatchedWait::Woke::ClientGone:
        // Nothing can resume a JSON answer: it is dropped when it comes, and the call is
        // the first to give its seat up when a present client needs one.
        sink.drop();
        waiting.depart();
        co_return;
      case WatchedWait::Woke::ProbeDue:
        // A client that has closed the connection and one that only shut down its
        // sending side (or one that sent more than the server reads ahead) look alike
        // until something is written to them; the kernel of the first answers it with a
        // reset. Written nothing, a closed client would hold its connection (and the call
        // its place) until the answer came, perhaps never. So the head goes now, ahead of
        // the answer: 200 as for any JSON answer (the message was taken), the body to
        // follow when the answer comes, chunked or, on HTTP/1.0, up to the connection's
        // end. Chunked, the requests a client pipelined before it stopped sending are
        // still answered after it. (An interim 1xx answer would keep the status open, but
        // HTTP/1.0 clients must not get one, and clients that did not ask for one may
        // take it for a fault.) A failed write is a client gone: the next wait sees it.
        opened = true;
        sink.open_stream(json_head(session.id()));
        co_await sink.flush();
        continue;
      case WatchedWait::Woke::KeepAlivePassed:  // a JSON answer has none
        continue;
    }
    break;
  }
  auto [response, why] = json_end(session, wait.outcome());
  if (!opened) {
    co_await sink.send(std::move(response));
    co_return;
  }
  // Only the body can follow the head's 200 now. An end that would have had another
  // status and no body says what happened in it, as a refusal does.
  std::string body = std::move(response.body());
  if (body.empty()) body = mcp::error_text(nullptr, wire::kTransportError, why);
  sink.write(std::move(body));
  co_await sink.close_stream();
}

asio::awaitable<void> McpService::get(const Request& request, ResponseSink& sink) {
  if (!accepts_event_stream(header_value(request, kAcceptHeader))) {
    co_await sink.send(refusal(status::not_acceptable, kNotAcceptableGet));
    co_return;
  }
  BusySession busy = co_await named_session(session_id_of(request), Lookup::Find, sink);
  if (!busy) co_return;
  const std::shared_ptr<StreamableSession>& session = busy.shared();
  // Resuming a stream whose connection dropped: what it still owes comes here. An id
  // this session does not know opens an ordinary stream.
  if (has_header(request, kLastEventIdHeader)) {
    std::optional<EventPosition> position =
        parse_event_id(header_value(request, kLastEventIdHeader));
    if (position) {
      auto consumer = OutcomeHandoff::make(co_await asio::this_coro::executor);
      const bool found = co_await on_loop(
          session->loop(), [&] { return session->resume(position->stream, consumer); });
      if (found) {
        // The head's hold again: a kept answer, handed over at once, leaves with the head.
        co_await stream_answer(session, position->stream, std::move(consumer), std::nullopt,
                               Clock::now() + head_hold_, position->index, true, sink);
        co_return;
      }
    }
  }
  co_await stream_idle(session, sink);
}

asio::awaitable<void> McpService::remove(const Request& request, ResponseSink& sink) {
  BusySession taken = co_await named_session(session_id_of(request), Lookup::Take, sink);
  if (!taken) co_return;
  std::shared_ptr<StreamableSession> session = taken.shared();
  run_on(session->loop(), [session] { session->close(); });
  co_await sink.send(empty_response(status::ok));
}

asio::awaitable<void> McpService::stream_answer(const std::shared_ptr<StreamableSession>& session,
                                                std::uint64_t number,
                                                std::shared_ptr<OutcomeHandoff> consumer,
                                                std::optional<Outcome> outcome,
                                                Clock::time_point head_at, std::uint64_t after,
                                                bool resumed, ResponseSink& sink) {
  WatchedWait wait(sink, consumer, std::move(outcome));
  bool opened = false;      // the head has been written
  auto write_at = head_at;  // the head, then each keep-alive
  // A resumed stream opens at the event its client named: a client that reconnects when a
  // stream ends, taking its id from events without data, must not replay the answer.
  auto open = [&] {
    sink.open_stream(stream_head(session->id()));
    sink.write(opening_block(EventPosition{number, after}));
    opened = true;
  };
  for (;;) {
    switch (co_await wait.until(write_at)) {
      case WatchedWait::Woke::Outcome:
        break;
      case WatchedWait::Woke::ClientGone:
        // The client left before the answer came, which its session keeps for a resume
        // when it comes; the stream's calls are the first to give their seats up.
        sink.drop();
        co_await on_loop(session->loop(), [&] { session->detach(number, consumer); });
        co_return;
      case WatchedWait::Woke::ProbeDue:  // any bytes written draw a closed client's reset
      case WatchedWait::Woke::KeepAlivePassed:
        if (opened) {
          sink.write(keep_alive_comment());
        } else {
          open();
        }
        co_await sink.flush();  // a failed write is a client gone: the next wait sees it
        write_at = Clock::now() + kKeepAliveInterval;
        continue;
    }
    break;
  }
  // Under load, how the session took the message may come only after the hold: until the
  // head has left, it is answered as it would have been at once.
  if (!opened && co_await answer_intake(*session, wait.outcome(), sink)) co_return;
  if (!opened) open();
  // Only an answer is written; a stream displaced by a newer consumer, or one whose
  // message turned out to need no answer after its head had left, ends empty.
  KeptEvent answer = answer_event(wait.outcome());
  const bool answers = answer && after < 1;
  if (answers) sink.write(std::move(answer));
  // Only a resume is displaced once its answer has come: the POST's own stream is the
  // answer's first reader.
  if (!answers || !resumed) {
    co_await sink.close_stream();
    co_return;
  }
  auto writing = std::make_shared<bool>(true);
  asio::co_spawn(co_await asio::this_coro::executor, end_when_displaced(consumer, writing, &sink),
                 asio::detached);
  co_await sink.close_stream();
  *writing = false;
  consumer->wake();
}

asio::awaitable<void> McpService::stream_idle(const std::shared_ptr<StreamableSession>& session,
                                              ResponseSink& sink) {
  auto consumer = OutcomeHandoff::make(co_await asio::this_coro::executor);
  bool listening = co_await on_loop(session->loop(), [&] { return session->listen(consumer); });
  if (!listening) {
    co_await sink.send(refusal(status::not_found, kSessionNotFound));
    co_return;
  }
  // The client waits for the head before it reads the stream: it leaves at once.
  sink.open_stream(stream_head(session->id()));
  sink.write(opening_block(std::nullopt));
  co_await sink.flush();
  // Nothing comes but the session's end, so a client that sends nothing more has left it.
  WatchedWait wait(sink, consumer, std::nullopt, WatchedWait::InputEnd::Leaves);
  for (;;) {
    const WatchedWait::Woke woke = co_await wait.until(Clock::now() + kKeepAliveInterval);
    if (woke == WatchedWait::Woke::Outcome || woke == WatchedWait::Woke::ClientGone) break;
    sink.write(keep_alive_comment());
    co_await sink.flush();
  }
  co_await sink.close_stream();
  run_on(session->loop(), [session, consumer] { session->unlisten(consumer); });
}

}  // namespace zorl::http

ZORL_FRAME_WARNING_ON
