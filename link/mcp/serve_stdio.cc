#include "link/mcp/serve_stdio.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "link/log/log.h"
#include "link/mcp/line_reader.h"
#include "link/mcp/line_writer.h"
#include "link/mcp/runtime.h"
#include "link/mcp/session.h"
#include "link/tools/tool_server.h"

namespace zorl::mcp {

namespace asio = boost::asio;

namespace {

// How serving ended; the first word counts.
class Ending {
 public:
  void finish(std::optional<ServeError> error) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
      error_ = std::move(error);
    }
    ended_.notify_all();
  }

  std::optional<ServeError> wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return done_; });
    return error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::optional<ServeError> error_;
};

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

ServeError task_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {ServeError::Kind::Task, e.what()};
  } catch (...) {
    return {ServeError::Kind::Task, "unknown exception"};
  }
}

// The session and both standard streams, all on one loop: a line read is taken at once,
// and an answer is written from the thread that produced it.
class StdioSession {
 public:
  StdioSession(asio::io_context& io, std::shared_ptr<const tools::ToolServer> server,
               Ending& ending)
      : io_(io),
        ending_(ending),
        session_(std::make_shared<Session>(io, std::move(server))),
        writer_(io, STDOUT_FILENO, [this](std::string error) { output_failed(std::move(error)); }),
        reader_(
            io, STDIN_FILENO, [this](std::string_view line) { take(line); },
            [this](std::optional<std::string> error) {
              streams_over(error ? std::optional<ServeError>(ServeError{ServeError::Kind::Io,
                                                                        std::move(*error)})
                                 : std::nullopt);
            }) {}

  void start() {
    asio::post(io_, [this] { reader_.start(); });
  }

  // Once the loop no longer runs: what the finished requests answered still leaves.
  void flush() { writer_.flush_blocking(); }

 private:
  void take(std::string_view line) {
    if (is_blank(line)) return;
    // The session answers on its loop's one thread, where the writer lives, so an answer
    // is written the moment it is made; one from anywhere else would be handed over.
    Session::Reply reply = [this](std::optional<std::string> answer) {
      if (!answer) return;
      asio::dispatch(io_, [this, answer = std::move(*answer)]() mutable {
        writer_.write_line(std::move(answer));
      });
    };
    try {
      if (session_->receive(line, std::move(reply)) == Session::Intake::Refused) {
        reader_.stop();
        ending_.finish(ServeError{ServeError::Kind::Initialize,
                                  session_->failure().value_or(std::string())});
      }
    } catch (...) {
      reader_.stop();
      ending_.finish(task_error(std::current_exception()));
    }
  }

  // Runs inside the write that failed: no further line is taken from then on, so a
  // handshake whose answer could not be written does not complete. The rest happens
  // outside the session's own calls.
  void output_failed(std::string error) {
    reader_.stop();
    asio::post(io_, [this, error = std::move(error)] {
      streams_over(ServeError{ServeError::Kind::Io, error});
    });
  }

  // The streams are done with: the input ended or failed, or the output failed. Before
  // the handshake completed that is a failure; after it, the end of the session.
  void streams_over(std::optional<ServeError> stream_error) {
    if (std::exchange(over_, true)) return;
    reader_.stop();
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
  std::shared_ptr<Session> session_;
  LineWriter writer_;
  LineReader reader_;
  bool over_ = false;
};

}  // namespace

std::optional<ServeError> serve_stdio() {
  log::info(log::kMain, "Starting ZORL Link server (stdio)");
  auto server = std::make_shared<const tools::ToolServer>();

  Ending ending;
  Runtime runtime([&ending](std::exception_ptr error) { ending.finish(task_error(error)); });
  StdioSession stdio(runtime.next(), std::move(server), ending);
  stdio.start();
  std::optional<ServeError> result = ending.wait();
  runtime.stop();
  stdio.flush();
  return result;
}

}  // namespace zorl::mcp
