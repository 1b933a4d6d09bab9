/*
 * Serves the fake TUI on a Unix socket: one io_context thread accepts connections, reads one
 * request line from each, and then answers it with the scripted reply, holds it unanswered, or
 * writes a stall piece and keeps it open. Settings and counters live in a State shared by pointer
 * between the FakeTui and every piece of work posted to the io thread, and the mutex guards what
 * both threads touch. Held and stalled sockets are touched only on the io thread, so release(),
 * resume_stalled(), held_open() and the destructor post their work there.
 */
#include "tests/support/fake_tui.h"

#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

namespace zorl::testing {

namespace asio = boost::asio;
using asio::local::stream_protocol;

namespace {

// mkdtemp swaps the X's for a unique suffix and creates the directory; on failure the process
// aborts, since there would be nothing to listen on.
std::string fresh_socket_path() {
  char dir[] = "/tmp/zorl-fake-tui-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  return std::string(dir) + "/link.sock";
}

}  // namespace

// Each posted lambda and the io thread keep a shared_ptr copy, so the State lives until the last
// of them is done, not just as long as the FakeTui.
struct FakeTui::State : std::enable_shared_from_this<FakeTui::State> {
  asio::io_context io;
  stream_protocol::acceptor acceptor{io};
  std::string path;
  bool own_dir = false;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<std::string> requests;
  // The default script answers nothing, so until one is set each connection is closed unanswered.
  Script script = [](const std::string&) { return std::optional<std::string>(); };
  // The one reply of answer_always(), shared by every connection that writes it: a
  // thousand connections held with a large reply cost one copy, not a thousand.
  std::shared_ptr<const std::string> always;
  // answer_with() resets this to 1; answer_repeated() sets it afterwards.
  std::size_t repeat = 1;  // times the script's reply is written
  bool holding = false;
  std::function<bool(const std::string&)> held_ones;  // those held; none: all of them

  // Held connections live on the io thread only.
  struct Held {
    std::shared_ptr<stream_protocol::socket> socket;
    std::string request;
  };
  std::deque<Held> held;
  std::size_t held_count = 0;  // mirrors held.size() for other threads
  std::function<bool(const std::string&)> stalls;
  std::string stall_piece;
  std::vector<std::shared_ptr<stream_protocol::socket>> stalled;  // io thread only
  std::size_t stalled_count = 0;                                  // pieces written
  std::size_t written = 0;                                        // replies written whole

  // The reply is chosen under the lock and written outside it, so a slow client never blocks the
  // test thread; `written` counts only when all `times` writes succeeded (a client closing after
  // two of five pieces leaves it unchanged), and with times zero it counts with nothing written.
  asio::awaitable<void> answer(std::shared_ptr<stream_protocol::socket> socket,
                               std::string request) {
    std::shared_ptr<const std::string> reply;
    std::size_t times;
    {
      std::lock_guard lock(mutex);
      if (always) {
        reply = always;
      } else if (auto scripted = script(request)) {
        reply = std::make_shared<const std::string>(std::move(*scripted));
      }
      times = repeat;
    }
    boost::system::error_code ec;
    for (std::size_t i = 0; reply && i < times && !ec; ++i) {
      co_await asio::async_write(*socket, asio::buffer(*reply),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
    if (reply && !ec) {
      std::lock_guard lock(mutex);
      ++written;
    }
    boost::system::error_code ignored;
    socket->shutdown(stream_protocol::socket::shutdown_both, ignored);
    socket->close(ignored);
  }

  // The request is recorded even when the read failed before a line feed; anything read past the
  // first line feed is dropped.
  asio::awaitable<void> serve(std::shared_ptr<stream_protocol::socket> socket) {
    std::string line;
    boost::system::error_code ec;
    co_await asio::async_read_until(*socket, asio::dynamic_buffer(line), '\n',
                                    asio::redirect_error(asio::use_awaitable, ec));
    auto end = line.find('\n');
    if (end != std::string::npos) line.resize(end);
    bool hold_it;
    std::optional<std::string> stall;
    {
      std::lock_guard lock(mutex);
      requests.push_back(line);
      if (stalls && stalls(line)) stall = stall_piece;
      // A stalled connection is never also held: the stall takes precedence.
      hold_it = holding && (!held_ones || held_ones(line)) && !stall;
      if (hold_it) ++held_count;
    }
    // Notified after the lock is released, so waiters in wait_for_requests() can take it at once.
    arrived.notify_all();
    if (stall) {
      // Kept in `stalled` before the write, so the destructor closes it even while that write is
      // still pending.
      stalled.push_back(socket);
      co_await asio::async_write(*socket, asio::buffer(*stall),
                                 asio::redirect_error(asio::use_awaitable, ec));
      std::lock_guard lock(mutex);
      ++stalled_count;
      co_return;
    }
    if (hold_it) {
      held.push_back({socket, line});
      co_return;
    }
    co_await answer(socket, line);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = std::make_shared<stream_protocol::socket>(io);
      boost::system::error_code ec;
      co_await acceptor.async_accept(*socket, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        // Closing the acceptor in the destructor cancels the pending accept, which ends the loop
        // here; other errors only skip that one connection.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;  // e.g. out of descriptors: keep serving the connections we have
      }
      asio::co_spawn(io, serve(socket), asio::detached);
    }
  }
};

// The accept loop is spawned before the thread starts, so it is waiting by the time run() begins.
FakeTui::FakeTui(std::string socket_path) : state_(std::make_shared<State>()) {
  if (socket_path.empty()) {
    socket_path = fresh_socket_path();
    state_->own_dir = true;
  }
  state_->path = socket_path;
  ::unlink(socket_path.c_str());
  stream_protocol::endpoint endpoint(socket_path);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen(asio::socket_base::max_listen_connections);
  asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
  state_->thread = std::thread([s = state_] { s->io.run(); });
}

FakeTui::~FakeTui() {
  // Closing held and stalled sockets cancels their pending operations; stop() makes run() return
  // even while detached coroutines are unfinished, so join() below does not wait on clients.
  asio::post(state_->io, [s = state_] {
    boost::system::error_code ignored;
    s->acceptor.close(ignored);
    for (auto& h : s->held) h.socket->close(ignored);
    s->held.clear();
    for (auto& socket : s->stalled) socket->close(ignored);
    s->stalled.clear();
    s->io.stop();
  });
  state_->thread.join();
  ::unlink(state_->path.c_str());
  if (state_->own_dir) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(state_->path).parent_path(), ignored);
  }
}

const std::string& FakeTui::path() const { return state_->path; }

// answer_with() runs first because it clears `always` and resets `repeat`; the other order would
// wipe the shared reply. Between the two locks a connection may be served by the script, which
// yields the same bytes.
void FakeTui::answer_always(std::string reply) {
  auto shared = std::make_shared<const std::string>(std::move(reply));
  answer_with([shared](const std::string&) { return *shared; });
  std::lock_guard lock(state_->mutex);
  state_->always = std::move(shared);
}

void FakeTui::answer_with(Script script) {
  std::lock_guard lock(state_->mutex);
  state_->script = std::move(script);
  state_->always = nullptr;
  state_->repeat = 1;
}

// `repeat` is set after answer_always() because that call resets it to 1.
void FakeTui::answer_repeated(std::string piece, std::size_t times) {
  answer_always(std::move(piece));
  std::lock_guard lock(state_->mutex);
  state_->repeat = times;
}

void FakeTui::hold() { hold_only(nullptr); }

void FakeTui::hold_only(std::function<bool(const std::string& request)> which) {
  std::lock_guard lock(state_->mutex);
  state_->holding = true;
  state_->held_ones = std::move(which);
}

// Holding is switched off first so no new connection is held while the held ones are drained; the
// call returns only once the io thread has spawned an answer for each, using whatever script is
// current then.
void FakeTui::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->holding = false;
    state_->held_ones = nullptr;
  }
  std::promise<void> done;
  asio::post(state_->io, [s = state_, &done] {
    while (!s->held.empty()) {
      auto h = std::move(s->held.front());
      s->held.pop_front();
      asio::co_spawn(s->io, s->answer(h.socket, h.request), asio::detached);
    }
    {
      std::lock_guard lock(s->mutex);
      s->held_count = 0;
    }
    done.set_value();
  });
  done.get_future().wait();
}

void FakeTui::stall_when(std::function<bool(const std::string& request)> picks, std::string piece) {
  std::lock_guard lock(state_->mutex);
  state_->stalls = std::move(picks);
  state_->stall_piece = std::move(piece);
}

std::size_t FakeTui::stalled() const {
  std::lock_guard lock(state_->mutex);
  return state_->stalled_count;
}

// Posted without waiting, so stalled() may still count these right after the call; each coroutine
// keeps its socket alive through its own copy, and clearing `stalled` keeps the destructor from
// touching them.
void FakeTui::resume_stalled(std::string piece, std::size_t times) {
  auto shared = std::make_shared<const std::string>(std::move(piece));
  asio::post(state_->io, [s = state_, shared, times] {
    for (auto& socket : s->stalled) {
      asio::co_spawn(
          s->io,
          [socket, shared, times]() -> asio::awaitable<void> {
            boost::system::error_code ec;
            for (std::size_t i = 0; i < times && !ec; ++i) {
              co_await asio::async_write(*socket, asio::buffer(*shared),
                                         asio::redirect_error(asio::use_awaitable, ec));
            }
            socket->close(ec);
          },
          asio::detached);
    }
    s->stalled.clear();
  });
}

std::size_t FakeTui::replies_written() const {
  std::lock_guard lock(state_->mutex);
  return state_->written;
}

std::vector<std::string> FakeTui::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Returns true at once when `count` requests already arrived; the predicate guards against
// spurious wakeups.
bool FakeTui::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->arrived.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

std::size_t FakeTui::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held_count;
}

// Blocks until the io thread has polled every held socket with a zero timeout; a poll error counts
// that socket as closed.
std::size_t FakeTui::held_open() const {
  std::promise<std::size_t> open;
  asio::post(state_->io, [s = state_, &open] {
    std::size_t n = 0;
    for (auto& h : s->held) {
      // The client shut down its sending side long ago; a hang-up means it has now
      // closed the connection altogether.
      pollfd p{h.socket->native_handle(), POLLIN, 0};
      if (::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) ++n;
    }
    open.set_value(n);
  });
  return open.get_future().get();
}

}  // namespace zorl::testing
