#include "link/stdio/stdio_session.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "link/client/reply_gate.h"
#include "link/log/log.h"
#include "link/log/logger.h"
#include "link/mcp/jsonrpc.h"
#include "link/mcp/session.h"
#include "link/runtime/loop_descriptor.h"
#include "link/runtime/loop_handover.h"
#include "link/runtime/memory_release.h"
#include "link/tools/tool_server.h"
#include "link/wire/wire_types.h"
#include "proto/text.h"

namespace zorl::stdio {
namespace {

namespace asio = boost::asio;
using mcp::error_text;
using mcp::kMessageLimit;
using mcp::kMessageTooLargeText;
using mcp::Session;
using runtime::LoopDescriptor;
using runtime::ServeError;

// One read from standard input. A line gathered across reads keeps storage up to this
// size for the next one; past it, the storage goes once the line has been taken.
constexpr std::size_t kChunk = 64 * 1024;

// How long the end of a run waits for an agent to take the answers still queued: writing
// stops once this long has passed without the output taking anything, so an agent that
// no longer reads cannot keep the program from ending.
constexpr int kLastAnswersPatienceMs = 1000;

ServeError task_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {ServeError::Kind::Task, e.what()};
  } catch (...) {
    return {ServeError::Kind::Task, "unknown exception"};
  }
}

constexpr std::string_view kTaskFailed = "standard streams task failed";

// The seats of at most `bound` tool calls at once, on the session's one loop. None is
// ended for another: the agent that made each is still there. There is one session, so
// no share of the bound is kept for another.
class CallCount final : public mcp::CallSeat::Source {
 public:
  explicit CallCount(std::size_t bound) : bound_(bound) {}

  bool take() {
    if (waiting_ >= bound_) return false;
    ++waiting_;
    return true;
  }
  void give_back() noexcept override { --waiting_; }

 private:
  const std::size_t bound_;
  std::size_t waiting_ = 0;
};

Session::Seats call_seats(std::size_t bound) {
  auto count = std::make_shared<CallCount>(bound);
  return [count](const std::function<void()>&) -> std::optional<mcp::CallSeat> {
    if (!count->take()) return std::nullopt;
    return mcp::CallSeat(count);
  };
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A coroutine waits on one of these until another step of the loop wakes it.
using Wake = runtime::Handoff<std::monostate>;

}  // namespace

// The session and both streams, all on one loop. Nothing here needs a lock: the loop runs
// one step at a time.
class StdioSession::Serving {
 public:
  Serving(asio::io_context& io, std::shared_ptr<const tools::ToolServer> server, Ending& ending,
          Streams streams, client::ReplyBounds bounds, std::size_t call_bound)
      : io_(io),
        ending_(ending),
        replies_(std::make_shared<client::ReplyGate>(bounds)),
        session_(std::make_shared<Session>(io, std::move(server), replies_)),
        seats_(call_seats(call_bound)),
        input_(io, streams.input),
        output_(io, streams.output),
        reader_wake_(Wake::make(io.get_executor())),
        writer_wake_(Wake::make(io.get_executor())),
        answers_(streams.output, bounds.answers) {
    replies_->on_gathered_room([wake = reader_wake_] { wake->wake(); });
  }

  void start() {
    auto on_end = [this](std::exception_ptr error) {
      if (error) ending_.fail(error);
    };
    asio::co_spawn(io_, read_requests(), on_end);
    asio::co_spawn(io_, write_answers(), on_end);
  }

  void flush() {
    while (write_waiting() == proto::IoProgress::MustWait) {
      if (!output_.block_until_ready(LoopDescriptor::Ready::ToWrite, kLastAnswersPatienceMs)) {
        return;
      }
    }
  }

 private:
  asio::awaitable<void> read_requests() {
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    std::string line;         // the start of a line whose line feed has not come yet
    bool discarding = false;  // inside a line refused for its length
    while (!over_) {
      while (full() && !over_) co_await reader_wake_->until_woken();
      if (over_) break;
      long n = co_await input_.read_some(chunk.get(), kChunk);
      if (over_) break;
      if (n <= 0) {
        if (n == 0 && !discarding && !line.empty()) take(line);
        streams_over(n == 0
                         ? std::nullopt
                         : std::optional<ServeError>(ServeError{
                               ServeError::Kind::Io, proto::os_error_text(static_cast<int>(-n))}));
        break;
      }
      std::string_view rest(chunk.get(), static_cast<std::size_t>(n));
      for (auto end = rest.find('\n'); end != std::string_view::npos && !over_;
           end = rest.find('\n')) {
        // One read may carry a thousand short requests that each answer at length, or
        // batches that each gather many answers.
        while (full() && !over_) co_await reader_wake_->until_woken();
        if (over_) break;
        std::string_view piece = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (std::exchange(discarding, false)) continue;
        if (line.size() + piece.size() > kMessageLimit) {
          refuse_too_large();
          runtime::release_text(line, kChunk);
        } else if (line.empty()) {
          take(piece);
        } else {
          line.append(piece);
          take(line);
          runtime::release_text(line, kChunk);
        }
      }
      if (over_ || discarding) continue;
      if (line.size() + rest.size() > kMessageLimit) {
        // Refused as soon as the limit is passed; the rest of the line is read and
        // dropped as it comes.
        refuse_too_large();
        runtime::release_text(line, kChunk);
        discarding = true;
      } else {
        line.append(rest);
      }
    }
  }

  // No further request is taken while the answers that wait for the agent, or those that
  // batches have gathered, pass their bound: taking none is how the session stops new
  // work, and the kernel's pipe holds the rest.
  bool full() const { return answers_.full() || replies_->gathered_full(); }

  // Answers that the output did not take at once leave here, as it drains.
  asio::awaitable<void> write_answers() {
    for (;;) {
      co_await writer_wake_->until_woken();
      while (!answers_.empty()) {
        co_await output_.until_ready(LoopDescriptor::Ready::ToWrite);
        write_waiting();
        if (answers_.empty()) runtime::note_released(std::exchange(backlog_held_, 0));
        replies_->queued(answers_.held_bytes());
        if (!answers_.full()) reader_wake_->wake();
      }
    }
  }

  void refuse_too_large() {
    answer(error_text(nullptr, wire::kInvalidRequest, kMessageTooLargeText));
  }

  void take(std::string_view line) {
    if (is_blank(line)) return;
    // The session answers on its loop, which is this one.
    Session::Reply reply = [this](std::optional<std::string> text) {
      if (text) answer(std::move(*text));
    };
    try {
      if (session_->receive(line, std::move(reply), seats_) == Session::Intake::Refused) {
        over_ = true;
        ending_.finish(
            ServeError{ServeError::Kind::Initialize, session_->failure().value_or(std::string())});
      }
    } catch (...) {
      over_ = true;
      ending_.fail(std::current_exception());
    }
  }

  // Queues one answer line and writes at once what the output takes, unless earlier
  // answers still wait for it; the writer coroutine writes the rest.
  void answer(std::string text) {
    if (failed_) return;
    text.push_back('\n');
    const bool idle = answers_.empty();
    if (idle) log::flush_batch();
    proto::IoProgress progress = answers_.send(std::move(text));
    if (progress == proto::IoProgress::Failed) {
      output_failed();
    } else if (progress == proto::IoProgress::MustWait && idle) {
      writer_wake_->wake();
    }
    backlog_held_ = std::max(backlog_held_, answers_.held_bytes());
    replies_->queued(answers_.held_bytes());
  }

  // Writes queued answers until done or the output takes no more; the log lines of the
  // calls answered go first.
  proto::IoProgress write_waiting() {
    if (answers_.empty()) return proto::IoProgress::Done;
    log::flush_batch();
    proto::IoProgress progress = answers_.write_waiting();
    if (progress == proto::IoProgress::Failed) output_failed();
    return progress;
  }

  // No further line is taken from then on, so a handshake whose answer could not be
  // written does not complete. The rest happens outside the session's own calls.
  void output_failed() {
    failed_ = true;
    over_ = true;
    replies_->queued(0);  // answers are dropped from now on: none waits
    std::string error = proto::os_error_text(answers_.error());
    reader_wake_->wake();
    runtime::post_to(io_, [this, error = std::move(error)] {
      streams_over(ServeError{ServeError::Kind::Io, error});
    });
  }

  // The streams are done with: the input ended or failed, or the output failed. Before
  // the handshake completed that is a failure; after it, the end of the session.
  void streams_over(std::optional<ServeError> stream_error) {
    if (std::exchange(closed_, true)) return;
    over_ = true;
    if (!session_->serving()) {
      auto failure = session_->close(nullptr);
      if (stream_error) {
        ending_.finish(std::move(stream_error));
      } else if (failure) {
        ending_.finish(ServeError{ServeError::Kind::Initialize, *failure});
      }
      return;
    }
    session_->close([&ending = ending_] { ending.finish(std::nullopt); });
  }

  asio::io_context& io_;
  Ending& ending_;
  // Told what the answers waiting hold: past their bound the replies of calls already
  // running stay unread with the TUI instead of becoming answers here. It also counts
  // what batches gather, and wakes the reader when a batch has ended.
  const std::shared_ptr<client::ReplyGate> replies_;
  std::shared_ptr<Session> session_;
  const Session::Seats seats_;  // the tool calls' seats, within the bound
  LoopDescriptor input_;
  LoopDescriptor output_;
  const std::shared_ptr<Wake> reader_wake_;  // the output drained, or a batch ended
  const std::shared_ptr<Wake> writer_wake_;  // answers wait that the output did not take
  AnswerQueue answers_;
  std::size_t backlog_held_ = 0;  // the most the answers held since they last drained
  bool failed_ = false;           // the output failed: answers are dropped
  bool over_ = false;             // no further line is taken
  bool closed_ = false;           // the session has been closed
};

bool Ending::finish(std::optional<ServeError> error) {
  {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    done_ = true;
    error_ = std::move(error);
  }
  ended_.notify_all();
  return true;
}

void Ending::fail(std::exception_ptr error) {
  if (!finish(task_error(error))) log::failure(kTaskFailed, error);
}

std::optional<ServeError> Ending::wait() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return done_; });
  return error_;
}

bool Ending::ended() const {
  std::lock_guard lock(mutex_);
  return done_;
}

StdioSession::StdioSession(asio::io_context& io, std::shared_ptr<const tools::ToolServer> server,
                           Ending& ending, Streams streams, client::ReplyBounds bounds,
                           std::size_t call_bound)
    : serving_(
          std::make_unique<Serving>(io, std::move(server), ending, streams, bounds, call_bound)) {}

StdioSession::~StdioSession() = default;

void StdioSession::start() { serving_->start(); }

void StdioSession::flush() { serving_->flush(); }

}  // namespace zorl::stdio
