#include "link/mcp/serve_stdio.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "link/log/log.h"
#include "link/mcp/line_reader.h"
#include "link/mcp/line_writer.h"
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

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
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

}  // namespace

std::optional<ServeError> serve_stdio() {
  log::info(log::kMain, "Starting ZORL Link server (stdio)");
  auto server = std::make_shared<const tools::ToolServer>();

  Ending ending;
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> workers;
  unsigned worker_count = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < worker_count; ++i) {
    workers.emplace_back([&] {
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
          ending.finish(task_error(std::current_exception()));
        }
      }
    });
  }

  auto session = std::make_shared<Session>(io, server);
  // Incoming lines and the end of the streams are taken in order on this strand.
  auto feed = asio::make_strand(io);

  // The streams are done with: the input ended or failed, or the output failed. Before
  // the handshake completed that is a failure; after it, the end of the session.
  auto streams_over = [&ending, session, over = std::make_shared<bool>(false)](
                          std::optional<ServeError> stream_error) {
    if (std::exchange(*over, true)) return;  // runs on `feed`, so no lock is needed
    if (!session->serving()) {
      auto failure = session->close(nullptr);
      if (stream_error) {
        ending.finish(std::move(stream_error));
      } else if (failure) {
        ending.finish(ServeError{ServeError::Kind::Initialize, *failure});
      }
      return;
    }
    session->close([&ending] { ending.finish(std::nullopt); });
  };

  LineWriter writer(STDOUT_FILENO, [&feed, streams_over](std::string error) {
    asio::post(feed, [streams_over, error = std::move(error)] {
      streams_over(ServeError{ServeError::Kind::Io, error});
    });
  });
  Session::Reply reply = [&writer](std::optional<std::string> answer) {
    if (answer) writer.write_line(std::move(*answer));
  };

  LineReader reader(
      STDIN_FILENO,
      [&](std::string line) {
        if (is_blank(line)) return;
        asio::post(feed, [&, line = std::move(line)] {
          try {
            if (session->receive(line, reply) == Session::Intake::Refused) {
              ending.finish(ServeError{ServeError::Kind::Initialize,
                                       session->failure().value_or(std::string())});
            }
          } catch (...) {
            ending.finish(task_error(std::current_exception()));
          }
        });
      },
      [&feed, streams_over](std::optional<std::string> error) {
        asio::post(feed, [streams_over, error = std::move(error)] {
          if (error) {
            streams_over(ServeError{ServeError::Kind::Io, *error});
          } else {
            streams_over(std::nullopt);
          }
        });
      });

  std::optional<ServeError> result = ending.wait();

  reader.stop();
  work.reset();
  io.stop();
  for (auto& worker : workers) worker.join();
  writer.close();  // what the finished requests answered still leaves
  return result;
}

}  // namespace zorl::mcp
