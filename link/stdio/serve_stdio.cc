#include "link/stdio/serve_stdio.h"

#include <malloc.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

#include <boost/asio/io_context.hpp>

#include "link/log/log.h"
#include "link/runtime/call_limit.h"
#include "link/runtime/loop_handover.h"
#include "link/runtime/runtime.h"
#include "link/runtime/serve_error.h"
#include "link/stdio/stdio_session.h"
#include "link/tools/tool_server.h"

namespace zorl::stdio {

std::optional<runtime::ServeError> serve_stdio() {
  log::info(log::kMain, "Starting ZORL Link server (stdio)");
  // Every thread allocates from the one main arena. The session's loop runs on a thread
  // of its own, and the C library gives a second thread an arena of its own, whose free
  // top it never hands back when memory is given back (runtime::note_released): a reply
  // of the longest length dropped there would stay resident for good. The main thread
  // only waits here, so one arena costs nothing.
  ::mallopt(M_ARENA_MAX, 1);
  auto server = std::make_shared<const tools::ToolServer>();

  Ending ending;
  // One session: one loop is all it uses.
  runtime::Runtime runtime([&ending](std::exception_ptr error) { ending.fail(error); }, 1);
  boost::asio::io_context& loop = runtime.next();
  // Counted now that the loop holds its descriptors. With none left, no call could reach
  // the TUI.
  const runtime::CallBound calls = runtime::waiting_call_bound();
  if (calls.exhausted()) return runtime::os_failure(EMFILE);
  if (calls.cramped()) log::event(log::Level::Warn, log::kMain, runtime::cramped_text(calls, {}));
  StdioSession stdio(loop, std::move(server), ending, Streams{}, {kQueuedAnswerBytes}, calls.calls);
  runtime::run_on(loop, [&stdio] { stdio.start(); });
  std::optional<runtime::ServeError> result = ending.wait();
  runtime.stop();
  stdio.flush();
  return result;
}

}  // namespace zorl::stdio
