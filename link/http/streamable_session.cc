#include "link/http/streamable_session.h"

#include <cassert>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "link/http/event_stream_text.h"
#include "link/mcp/jsonrpc.h"
#include "link/runtime/loop_handover.h"
#include "link/tools/tool_server.h"
#include "link/wire/wire_types.h"

// g++ 12 believes the answer text inside an outcome made only of SessionEnded may be
// destroyed uninitialized once the handoff's giving is inlined; it is never engaged there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zorl::http {

namespace {

using Intake = mcp::Session::Intake;

// What a resume of a stream whose answer was dropped for room gets in the answer's place.
KeptEvent dropped_answer(std::uint64_t number) {
  return keep_event(message_event(EventPosition{number, 1},
                                  mcp::error_text(nullptr, wire::kTransportError, kAnswerDropped)));
}

}  // namespace

std::shared_ptr<StreamableSession> StreamableSession::open(
    boost::asio::io_context& loop, std::string id, std::shared_ptr<const tools::ToolServer> server,
    std::shared_ptr<KeptAnswerBudget> kept, std::chrono::milliseconds kept_wait) {
  return std::shared_ptr<StreamableSession>(
      new StreamableSession(loop, std::move(id), std::move(server), std::move(kept), kept_wait),
      LeaveOnOwnLoop{});
}

// The last owner may be a connection on another loop (a DELETE, a POST that ends, the
// table emptied at shutdown): the session then leaves on its own loop. A loop that has
// stopped destroys the handler unrun, and the session with it, once no thread runs it.
void StreamableSession::LeaveOnOwnLoop::operator()(StreamableSession* session) const {
  std::unique_ptr<StreamableSession, Destroy> owned(session);
  boost::asio::io_context& loop = session->loop_;
  if (loop.get_executor().running_in_this_thread() || loop.stopped()) return;
  runtime::post_to(loop, [owned = std::move(owned)] {});
}

StreamableSession::StreamableSession(boost::asio::io_context& loop, std::string id,
                                     std::shared_ptr<const tools::ToolServer> server,
                                     std::shared_ptr<KeptAnswerBudget> kept,
                                     std::chrono::milliseconds kept_wait)
    : loop_(loop),
      id_(std::move(id)),
      session_(loop, std::move(server)),
      kept_(KeptAnswers::make(loop, std::move(kept), kept_wait)) {}

StreamableSession::~StreamableSession() {
  assert(loop_.get_executor().running_in_this_thread() || loop_.stopped());
}

void StreamableSession::submit(nlohmann::json message, std::uint64_t number,
                               std::shared_ptr<OutcomeHandoff> consumer, bool resumable,
                               std::shared_ptr<WaitingMessage> waiting) {
  auto stream = std::make_shared<AnswerStream>(number);
  stream->attach(std::move(consumer));
  if (closed_) return stream->settle(SessionEnded{});
  std::weak_ptr<StreamableSession> self = weak_from_this();
  waiting->start();  // until the answer comes: a call that waits holds its session
  Intake intake = session_.receive(
      std::move(message),
      [self, stream, resumable, waiting](std::optional<std::string> answer) {
        waiting->settle();
        auto session = self.lock();
        const bool ended = !session || session->closed_;
        if (!answer || !resumable) {
          stream->settle(Answered{std::move(answer), ended, nullptr});
        } else {
          // An event-stream answer is kept for a resume whether or not its consumer writes
          // it: a write into the kernel is no delivery. It is framed as its event once,
          // and the consumer writes the buffer that is kept.
          KeptEvent event = keep_event(message_event(EventPosition{stream->number(), 1}, *answer));
          answer.reset();
          if (!ended) {
            std::weak_ptr<OutcomeHandoff> resumer;
            auto waited = session->streams_.find(stream->number());
            if (waited != session->streams_.end()) resumer = waited->second.resumer;
            session->kept_->hold(stream->number(), event, std::move(resumer));
          }
          stream->settle(Answered{std::nullopt, ended, std::move(event)});
        }
        if (session && resumable) session->streams_.erase(stream->number());
      },
      waiting->seats());
  if (intake != Intake::Answered) waiting->settle();
  switch (intake) {
    case Intake::Refused:
      return stream->settle(Refused{session_.failure().value_or("")});
    case Intake::Unanswered:
      return stream->settle(Unanswered{});
    case Intake::Answered:
      if (resumable && !stream->settled()) {
        streams_.emplace(number, Waiting{stream, std::move(waiting), {}});
      }
      return;
  }
}

bool StreamableSession::resume(std::uint64_t number, std::shared_ptr<OutcomeHandoff> consumer) {
  auto found = streams_.find(number);
  if (found != streams_.end()) {
    auto& [stream, message, resumer] = found->second;
    if (!stream->attached()) message->attend();
    resumer = consumer;
    stream->attach(std::move(consumer));
    return true;
  }
  // A kept answer stays kept: this resume may not reach its client either. It is the
  // stream's one resume: the one before it, still writing the answer, ends.
  KeptAnswerBudget::Found kept = kept_->find(number, consumer);
  if (kept.older) kept.older->give(Displaced{});
  if (kept.dropped) {
    consumer->give(Answered{std::nullopt, false, dropped_answer(number)});
    return true;
  }
  if (!kept.event) return false;
  consumer->give(Answered{std::nullopt, false, std::move(kept.event)});
  return true;
}

void StreamableSession::detach(std::uint64_t number,
                               const std::shared_ptr<OutcomeHandoff>& consumer) {
  auto found = streams_.find(number);
  if (found != streams_.end() && found->second.stream->detach(consumer)) {
    found->second.message->depart();
  }
}

bool StreamableSession::listen(const std::shared_ptr<OutcomeHandoff>& consumer) {
  if (closed_) return false;
  listeners_.insert(consumer);
  return true;
}

void StreamableSession::unlisten(const std::shared_ptr<OutcomeHandoff>& consumer) {
  listeners_.erase(consumer);
}

void StreamableSession::close(std::function<void()> on_drained) {
  if (std::exchange(closed_, true)) {
    if (on_drained) on_drained();
    return;
  }
  kept_->clear();
  session_.close(std::move(on_drained));
  for (const auto& listener : std::exchange(listeners_, {})) listener->give(SessionEnded{});
}

}  // namespace zorl::http

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
