#include "link/http/streamable_session.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "link/tools/tool_server.h"

namespace zorl::http {

using Intake = mcp::Session::Intake;

StreamableSession::StreamableSession(boost::asio::io_context& loop, std::string id,
                                     std::shared_ptr<const tools::ToolServer> server)
    : loop_(loop), id_(std::move(id)), session_(loop, std::move(server)) {}

StreamableSession::Submitted StreamableSession::submit(nlohmann::json message,
                                                       std::shared_ptr<AnswerConsumer> consumer,
                                                       bool resumable) {
  const std::uint64_t number = next_stream_++;
  auto stream = std::make_shared<AnswerStream>(number);
  if (closed_) {
    stream->end();
    return {number, stream->attach(std::move(consumer)), std::nullopt};
  }
  std::weak_ptr<StreamableSession> self = weak_from_this();
  Intake intake = session_.receive(
      std::move(message), [self, stream, resumable](std::optional<std::string> answer) {
        auto session = self.lock();
        stream->answer(std::move(answer), !session || session->closed_);
        // Handed over: its consumer writes it, or keeps it again when it cannot.
        if (session && resumable) session->streams_.erase(stream->number());
      });
  stream->took(intake);
  if (resumable && intake == Intake::Answered && !stream->finished()) {
    streams_.emplace(number, stream);
  }
  std::optional<std::string> failure;
  if (intake == Intake::Refused) failure = session_.failure();
  return {number, stream->attach(std::move(consumer)), std::move(failure)};
}

std::optional<AnswerView> StreamableSession::resume(std::uint64_t number,
                                                    std::shared_ptr<AnswerConsumer> consumer) {
  auto found = streams_.find(number);
  if (found == streams_.end()) return std::nullopt;
  AnswerView view = found->second->attach(std::move(consumer));
  // A kept answer leaves with this consumer, which keeps it again if it cannot write it.
  if (view.finished) streams_.erase(found);
  return view;
}

void StreamableSession::keep(std::uint64_t number, std::optional<std::string> answer) {
  if (closed_) return;
  auto stream = std::make_shared<AnswerStream>(number);
  stream->took(Intake::Answered);
  stream->answer(std::move(answer), false);
  streams_.insert_or_assign(number, std::move(stream));
}

bool StreamableSession::listen(const std::shared_ptr<AnswerConsumer>& consumer) {
  if (closed_) return false;
  listeners_.insert(consumer);
  return true;
}

void StreamableSession::unlisten(const std::shared_ptr<AnswerConsumer>& consumer) {
  listeners_.erase(consumer);
}

void StreamableSession::close(std::function<void()> on_drained) {
  if (std::exchange(closed_, true)) {
    if (on_drained) on_drained();
    return;
  }
  session_.close(std::move(on_drained));
  for (const auto& listener : std::exchange(listeners_, {})) {
    ring_with(listener->bell, [listener] { listener->view.ended = true; });
  }
}

}  // namespace zorl::http
