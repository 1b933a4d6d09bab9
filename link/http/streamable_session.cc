#include "link/http/streamable_session.h"

#include <malloc.h>

#include <cassert>
#include <memory>
#include <utility>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "link/http/memory_cost.h"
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

// From this size, a dropped answer's text spans whole pages worth handing back.
constexpr std::size_t kLargeAnswer = 64 * 1024;

}  // namespace

std::shared_ptr<StreamableSession> StreamableSession::open(
    boost::asio::io_context& loop, std::string id, std::shared_ptr<const tools::ToolServer> server,
    std::shared_ptr<KeptAnswerBudget> kept, std::chrono::milliseconds kept_wait) {
  // The last owner may be a connection on another loop (a DELETE, a POST that ends, the
  // table emptied at shutdown): the session then leaves on its own loop. A loop that has
  // stopped destroys the handler unrun, and the session with it, once no thread runs it.
  using Owned = std::unique_ptr<StreamableSession, void (*)(StreamableSession*)>;
  auto release = [](StreamableSession* session) {
    Owned owned(session, [](StreamableSession* gone) { delete gone; });
    boost::asio::io_context& loop = session->loop_;
    if (loop.get_executor().running_in_this_thread() || loop.stopped()) return;
    boost::asio::post(loop, [owned = std::move(owned)] {});
  };
  return std::shared_ptr<StreamableSession>(
      new StreamableSession(loop, std::move(id), std::move(server), std::move(kept), kept_wait),
      release);
}

StreamableSession::StreamableSession(boost::asio::io_context& loop, std::string id,
                                     std::shared_ptr<const tools::ToolServer> server,
                                     std::shared_ptr<KeptAnswerBudget> kept,
                                     std::chrono::milliseconds kept_wait)
    : loop_(loop),
      id_(std::move(id)),
      session_(loop, std::move(server)),
      budget_(std::move(kept)),
      kept_wait_(kept_wait),
      expiry_(loop) {}

StreamableSession::~StreamableSession() {
  assert(loop_.get_executor().running_in_this_thread() || loop_.stopped());
  for (const auto& [ticket, kept] : kept_) budget_->release(ticket);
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
      return stream->settle(NothingToAnswer{});
    case Intake::Answered:
      if (resumable && !stream->settled()) streams_.emplace(number, stream);
      return;
  }
}

bool StreamableSession::resume(std::uint64_t number, std::shared_ptr<OutcomeHandoff> consumer) {
  auto found = streams_.find(number);
  if (found == streams_.end()) return false;
  auto stream = found->second;
  stream->attach(std::move(consumer));
  // A kept answer leaves with this consumer, which keeps it again if it cannot write it.
  if (stream->settled()) {
    streams_.erase(found);
    release_kept(number);
  }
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

void StreamableSession::hold(const std::shared_ptr<AnswerStream>& stream) {
  const std::uint64_t number = stream->number();
  release_kept(number);
  streams_.insert_or_assign(number, stream);
  stream->trim();
  std::weak_ptr<StreamableSession> self = weak_from_this();
  // Dropped for the budget from whichever loop went over it: the session's own state is
  // touched on its loop only, and never inside this call.
  auto drop = [self](std::uint64_t ticket) {
    if (auto session = self.lock()) {
      boost::asio::post(session->loop_, [session, ticket] { session->drop_kept(ticket); });
    }
  };
  std::uint64_t ticket = budget_->add(kept_cost(*stream, sizeof(drop)), std::move(drop));
  kept_.emplace(ticket, Kept{number, Clock::now() + kept_wait_});
  tickets_.insert_or_assign(number, ticket);
  arm_expiry();
}

// Beside its text, a kept answer holds its stream, the stream's entries in streams_,
// kept_ and tickets_, and its entry in the budget with the drop's capture (a weak pointer,
// which std::function stores apart). For an answer of a few hundred bytes these weigh more
// than the text: a budget counting texts alone would let a flood of small answers grow the
// process well past it.
std::size_t StreamableSession::kept_cost(const AnswerStream& stream, std::size_t drop_capture) {
  static constexpr std::size_t kBeside =
      shared_object_bytes<AnswerStream>() + map_node_bytes<decltype(streams_)>() +
      map_node_bytes<decltype(kept_)>() + map_node_bytes<decltype(tickets_)>() +
      KeptAnswerBudget::entry_bytes();
  const std::size_t text = allocation_bytes(stream.held_bytes() + 1);  // with its final zero
  return text + allocation_bytes(drop_capture) + kBeside;
}

void StreamableSession::drop_kept(std::uint64_t ticket) {
  auto found = kept_.find(ticket);
  if (found == kept_.end()) return;
  const std::uint64_t number = found->second.stream;
  kept_.erase(found);
  tickets_.erase(number);
  auto stream = streams_.find(number);
  const bool large = stream != streams_.end() && stream->second->held_bytes() >= kLargeAnswer;
  if (stream != streams_.end()) streams_.erase(stream);
  budget_->release(ticket);
  // A large answer dropped among others still kept leaves a hole in the heap that the
  // allocator keeps; its whole pages go back, or the budget would bound the answers and
  // not the process (which grew a fifth beyond it under a flood of dropped streams).
  if (large) ::malloc_trim(0);
}

void StreamableSession::release_kept(std::uint64_t number) {
  auto found = tickets_.find(number);
  if (found == tickets_.end()) return;
  budget_->release(found->second);
  kept_.erase(found->second);
  tickets_.erase(found);
}

void StreamableSession::arm_expiry() {
  if (expiry_armed_ || kept_.empty()) return;
  expiry_armed_ = true;
  expiry_.expires_at(kept_.begin()->second.until);
  std::weak_ptr<StreamableSession> self = weak_from_this();
  expiry_.async_wait([self](boost::system::error_code ec) {
    auto session = self.lock();
    if (!session) return;
    session->expiry_armed_ = false;
    if (ec) return;
    const auto now = Clock::now();
    while (!session->kept_.empty() && session->kept_.begin()->second.until <= now) {
      session->drop_kept(session->kept_.begin()->first);
    }
    session->arm_expiry();
  });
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
  for (const auto& [ticket, kept] : std::exchange(kept_, {})) {
    budget_->release(ticket);
    streams_.erase(kept.stream);
  }
  tickets_.clear();
  expiry_.cancel();
  session_.close(std::move(on_drained));
  for (const auto& listener : std::exchange(listeners_, {})) listener->give(SessionEnded{});
}

}  // namespace zorl::http

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
