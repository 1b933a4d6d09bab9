/*
 * Runs a Unix-socket server on its own thread that reads one request line per connection and
 * writes each reply in full with blocking sends before it takes anything else, as a TUI with one
 * writer would. State holds the two callbacks, the listener, a wake pipe and the counts that the
 * test thread reads under the mutex. The constructor binds the socket in a fresh temporary folder
 * and starts the thread; release() and the destructor each set a flag and then write a byte to the
 * wake pipe, so that a poll waiting with no timeout returns and sees the flag.
 */
#include "tests/support/serial_tui.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace zorl::testing {

struct SerialTui::State {
  Script script;
  Release released;
  std::string dir;
  std::string path;
  int listener = -1;
  // Other threads write a byte here to end the thread's poll.
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> releasing{false};
  std::thread thread;

  // Guards taken and held; ready stays on the thread alone.
  mutable std::mutex mutex;
  std::size_t taken = 0;
  std::deque<std::pair<int, std::string>> held;  // connection, request

  // Reads the request line of a new connection, blocking: the client writes it at once.
  static std::string read_request(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Writes the whole reply, blocking until the client has taken it, then closes.
  static void write_reply(int fd, const std::string& reply) {
    std::size_t done = 0;
    while (done < reply.size()) {
      // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE.
      const ssize_t n = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // An error or zero ends the reply early; the connection is closed either way.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  void run() {
    std::deque<std::pair<int, std::string>> ready;  // replies to write, in turn
    while (!stopping) {
      // exchange clears the flag as it reads it, so one release() answers the requests held so
      // far; later ones wait for the next release().
      if (releasing.exchange(false)) {
        std::lock_guard lock(mutex);
        // Released replies join the back of ready, behind the replies already queued.
        for (auto& [fd, request] : held) ready.emplace_back(fd, released(request));
        held.clear();
      }
      // New connections are taken between replies only, as a TUI with one writer does.
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // Waits with no limit only when no reply is queued; otherwise a timeout of 0 just looks for
      // a connection.
      if (::poll(fds, 2, ready.empty() ? -1 : 0) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        // Draining the wake bytes keeps poll from returning at once on every later pass.
        [[maybe_unused]] auto ignored = ::read(wake[0], drain, sizeof drain);
      }
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
          std::string request = read_request(fd);
          // The script runs on this thread, outside the lock, before the count goes up.
          std::optional<std::string> reply = script(request);
          std::lock_guard lock(mutex);
          ++taken;
          if (reply) {
            ready.emplace_back(fd, std::move(*reply));
          } else {
            held.emplace_back(fd, std::move(request));
          }
        }
        // A waiting connection is taken before any queued reply is written, so a reply goes out
        // only once a look finds none waiting.
        continue;
      }
      if (!ready.empty()) {
        auto [fd, reply] = std::move(ready.front());
        ready.pop_front();
        write_reply(fd, reply);
      }
    }
    // On stop, connections whose replies were never written are closed without one.
    for (auto& [fd, reply] : ready) ::close(fd);
  }
};

SerialTui::SerialTui(Script script, Release released) : state_(std::make_unique<State>()) {
  state_->script = std::move(script);
  state_->released = std::move(released);
  char dir[] = "/tmp/zorl-serial-tui-XXXXXX";
  // A non-blocking wake pipe keeps release() and the destructor from blocking when bytes pile up
  // undrained.
  if (::mkdtemp(dir) == nullptr || ::pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::abort();
  }
  state_->dir = dir;
  state_->path = state_->dir + "/link.sock";
  state_->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte short of sun_path; the zeroed address keeps the terminator.
  std::strncpy(address.sun_path, state_->path.c_str(), sizeof address.sun_path - 1);
  if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 128) != 0) {
    std::abort();
  }
  // The thread holds a raw State pointer; the destructor joins it before state_ is freed.
  state_->thread = std::thread([s = state_.get()] { s->run(); });
}

SerialTui::~SerialTui() {
  // The flag is set before the wake byte, so the poll that the byte ends sees it.
  state_->stopping = true;
  // A write blocked on a reply that is never read ends as the listener's peers go: the
  // test's server is gone by now.
  [[maybe_unused]] auto ignored = ::write(state_->wake[1], "x", 1);
  state_->thread.join();
  // Held connections are closed only after the join, when no other thread touches held.
  for (auto& [fd, request] : state_->held) ::close(fd);
  ::close(state_->listener);
  ::close(state_->wake[0]);
  ::close(state_->wake[1]);
  std::error_code gone;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(state_->dir, gone);
}

const std::string& SerialTui::path() const { return state_->path; }

std::size_t SerialTui::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->taken;
}

std::size_t SerialTui::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held.size();
}

void SerialTui::release() {
  // The flag goes first, so the woken loop finds it set.
  state_->releasing = true;
  [[maybe_unused]] auto ignored = ::write(state_->wake[1], "x", 1);
}

}  // namespace zorl::testing
