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

void StreamableSession::leave() {
  if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    idle_since_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
}

void StreamableSession::submit(nlohmann::json message, std::uint64_t number,
                               std::shared_ptr<OutcomeHandoff> consumer, bool resumable) {
  auto stream = std::make_shared<AnswerStream>(number);
  stream->attach(std::move(consumer));
  if (closed_) return stream->settle(SessionEnded{});
  std::weak_ptr<StreamableSession> self = weak_from_this();
  enter();  // until the answer comes: a call that waits keeps its session busy
  Intake intake = session_.receive(
      std::move(message), [self, stream, resumable](std::optional<std::string> answer) {
        auto session = self.lock();
        if (session) session->leave();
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
        }
      });
  if (intake != Intake::Answered) leave();
  switch (intake) {
    case Intake::Refused:
      return stream->settle(Refused{session_.failure().value_or("")});
    case Intake::Unanswered:
      return stream->settle(Unanswered{});
    case Intake::Answered:
      if (resumable && !stream->settled()) streams_.emplace(number, stream);
      return;
  }
}

bool StreamableSession::resume(std::uint64_t number, std::shared_ptr<OutcomeHandoff> consumer) {
  auto found = streams_.find(number);
  if (found != streams_.end()) {
    found->second->attach(std::move(consumer));
    return true;
  }
  // A kept answer leaves with this consumer, which keeps it again if it cannot write it.
  std::shared_ptr<AnswerStream> kept = kept_->take(number);
  if (!kept) return false;
  kept->attach(std::move(consumer));
  return true;
}

void StreamableSession::keep(std::uint64_t number, std::optional<std::string> answer) {
  if (closed_ || !answer) return;
  auto stream = std::make_shared<AnswerStream>(number);
  stream->settle(Answered{std::move(answer), false});
  hold(stream);
}

void StreamableSession::detach(std::uint64_t number,
                               const std::shared_ptr<OutcomeHandoff>& consumer) {
  auto found = streams_.find(number);
  if (found != streams_.end()) found->second->detach(consumer);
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
  session_.close(std::move(on_drained));
  for (const auto& listener : std::exchange(listeners_, {})) listener->give(SessionEnded{});
}

}  // namespace zorl::http

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
