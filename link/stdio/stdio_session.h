#pragma once
// One MCP session with one agent over a pair of descriptors (the process's standard input
// and output), one JSON-RPC message per line, all on one loop: a reader coroutine takes
// the requests line by line and a writer coroutine writes the answers the output did not
// take at once. What the session holds is bounded by three totals (client::ReplyGate):
// past the bound of the answers that wait for the agent no further request is read and no
// further reply of the TUI begins; past the total of what batches have gathered no further
// request is read; and past the total of the replies being read the largest is ended. The
// tool calls that wait for the TUI, each holding a connection to it, are bounded too: the
// agent is the one client, and there until its input ends, so a call past the bound is
// refused at once.

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "link/client/reply_gate.h"
#include "link/runtime/call_limit.h"
#include "link/runtime/serve_error.h"
#include "link/stdio/answer_queue.h"

namespace boost::asio {
class io_context;
}

namespace zorl::tools {
class ToolServer;
}

namespace zorl::stdio {

// How serving ended; the first word counts. Told on the loop, waited for off it.
class Ending {
 public:
  // False when serving had already ended: this word is not heard.
  bool finish(std::optional<runtime::ServeError> error);
  // A task ended with `error`: it ends serving, which reports it ("Error: ..."), unless
  // serving had already ended; then only the log tells of it.
  void fail(std::exception_ptr error);
  std::optional<runtime::ServeError> wait();
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::optional<runtime::ServeError> error_;
};

// The descriptors a session speaks over. Neither is closed by it.
struct Streams {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
};

class StdioSession {
 public:
  // Every call of the session runs on `io`; its replies are read within `bounds`, whose
  // answers' bound is that of its AnswerQueue, and at most `call_bound` tool calls wait
  // for the TUI at once.
  StdioSession(boost::asio::io_context& io, std::shared_ptr<const tools::ToolServer> server,
               Ending& ending, Streams streams = {},
               client::ReplyBounds bounds = {kQueuedAnswerBytes},
               std::size_t call_bound = runtime::waiting_call_limit());
  // Only once the loop no longer runs.
  ~StdioSession();
  StdioSession(const StdioSession&) = delete;
  StdioSession& operator=(const StdioSession&) = delete;

  // On the loop: serving begins.
  void start();
  // Once the loop no longer runs: what the finished requests answered still leaves, as
  // long as the agent takes it.
  void flush();

 private:
  class Serving;
  std::unique_ptr<Serving> serving_;
};

}  // namespace zorl::stdio
