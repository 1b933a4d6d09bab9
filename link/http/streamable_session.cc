#include "link/http/streamable_session.h"

#include <cassert>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "link/runtime/loop_handover.h"
#include "link/tools/tool_server.h"

// g++ 12 believes the answer text inside an outcome made only of SessionEnded may be
// destroyed uninitialized once the handoff's giving is inlined; it is never engaged there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zorl::http {

namespace {

using Intake = mcp::Session::Intake;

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
        const bool kept = answer && !stream->attached() && resumable && !ended;
        stream->settle(Answered{std::move(answer), ended});
        if (!session || !resumable) return;
        // Handed over, its consumer writes it (or keeps it again when it cannot); with no
        // consumer left it waits here for a resume.
        if (kept) {
          session->hold(stream);
        } else {
          session->streams_.erase(stream->number());
          if (stream->attached() && !ended) session->hand(stream->number());
        }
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
        streams_.emplace(number, Waiting{stream, std::move(waiting)});
      }
      return;
  }
}

StreamableSession::Resumed StreamableSession::resume(std::uint64_t number,
                                                     std::shared_ptr<OutcomeHandoff> consumer) {
  auto found = streams_.find(number);
  if (found != streams_.end()) {
    auto& [stream, message] = found->second;
    if (!stream->attached()) message->attend();
    stream->attach(std::move(consumer));
    return Resumed::Waiting;
  }
  if (auto handed = handed_.find(number); handed != handed_.end()) {
    handed->second->attach(std::move(consumer));
    return Resumed::Handed;
  }
  // A kept answer leaves with this consumer, which keeps it again if it cannot write it.
  std::shared_ptr<AnswerStream> kept = kept_->take(number);
  if (!kept) return Resumed::Nothing;
  kept->attach(std::move(consumer));
  hand(number);
  return Resumed::Waiting;
}

void StreamableSession::keep(std::uint64_t number, std::string answer) {
  auto handed = handed_.extract(number);
  if (closed_) return;
  if (!handed.empty() && handed.mapped()->attached()) {
    // The resume that waited takes it, and writes it in turn.
    handed.mapped()->settle(Answered{std::move(answer), false});
    hand(number);
    return;
  }
  auto stream = std::make_shared<AnswerStream>(number);
  stream->settle(Answered{std::move(answer), false});
  hold(stream);
}

void StreamableSession::written(std::uint64_t number) {
  auto handed = handed_.extract(number);
  // Nothing is left to resume: the stream that waited ends empty, as one displaced does.
  if (!handed.empty()) handed.mapped()->settle(Displaced{});
}

void StreamableSession::hand(std::uint64_t number) {
  handed_.insert_or_assign(number, std::make_shared<AnswerStream>(number));
}

void StreamableSession::detach(std::uint64_t number,
                               const std::shared_ptr<OutcomeHandoff>& consumer) {
  auto found = streams_.find(number);
  if (found != streams_.end() && found->second.stream->detach(consumer)) {
    found->second.message->depart();
  }
}

void StreamableSession::hold(std::shared_ptr<AnswerStream> stream) {
  streams_.erase(stream->number());
  kept_->hold(std::move(stream));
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
  for (auto& [number, handed] : std::exchange(handed_, {})) handed->settle(SessionEnded{});
  session_.close(std::move(on_drained));
  for (const auto& listener : std::exchange(listeners_, {})) listener->give(SessionEnded{});
}

}  // namespace zorl::http

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
