#pragma once
// The sockets of one call to the in-process server, as this process holds them: for a
// test that must know when the server has taken in the answer the TUI sent to a call
// whose answer is not kept (a JSON answer whose client dropped), without a way to ask it.
// (An event-stream answer is kept, and the server's tap says so.)
//
// A call waiting at the TUI holds four sockets: the client's connection and the server's
// end of it, the server's connection to the TUI and the TUI's end of it. The server
// closes its connection to the TUI in the step, on the session's loop, that reads the
// reply and takes the answer in (hands it on or drops it): a request that reaches that
// loop later finds it done.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <set>

#include "tests/support/process_sockets.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {

class CallSockets {
 public:
  static constexpr std::chrono::seconds kPatience{10};

  // Before the call is sent.
  CallSockets() : before_(zorl::testing::socket_inodes(::getpid())) {}

  // Once the call waits at the TUI: the sockets opened since are the call's.
  void waiting() { call_ = zorl::testing::held_sockets(::getpid(), before_).beyond; }

  // True once all of the call's sockets are closed, within the patience: the server has
  // taken the TUI's reply in.
  bool answered() const { return open_at_most(0); }

 private:
  bool open_at_most(std::size_t count) const {
    return zorl::testing::wait_until(std::chrono::steady_clock::now() + kPatience, [&] {
      return zorl::testing::held_sockets(::getpid(), call_).known.size() <= count;
    });
  }

  std::set<unsigned long> before_;
  std::set<unsigned long> call_;
};

}  // namespace zorl::http::testing
