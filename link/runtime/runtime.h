#pragma once
// The program's asynchronous runtime: a fixed pool of event loops, each run by one thread
// of its own. Work that belongs together (one session, one connection) is given one loop
// and stays there, so its steps follow each other on one thread without waking another;
// the program as a whole still uses every core, one loop per core.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace zorl::runtime {

class Runtime {
 public:
  // A handler on some loop threw; runs on that loop's thread (so possibly on several at
  // once), and the loop then goes on. Without one, the failure is logged.
  using OnFailure = std::function<void(std::exception_ptr error)>;

  // Starts `loops` loops (at least one), each on a thread of its own, and returns once
  // each has made the descriptors it holds for its life (so a count of the process's
  // descriptors taken then includes them). They run until stop(), also while they have
  // nothing to do. Throws, with no loop left running, when a loop cannot be made (the
  // open-file limit leaves no room for its descriptors, or no thread can be started).
  explicit Runtime(OnFailure on_failure, std::size_t loops = default_loop_count());
  // Stops the loops as stop() does; then drops what every loop still holds (queued
  // handlers, suspended coroutines) before any loop itself goes, since what one loop holds
  // may own an I/O object of another.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One loop per hardware thread, and at least two.
  static std::size_t default_loop_count();

  std::size_t size() const { return loops_.size(); }

  // The loop for the next piece of work, round-robin. Any thread.
  boost::asio::io_context& next();

  // Stops every loop and waits for its thread; queued handlers are not run. Idempotent;
  // never from a loop's own thread.
  void stop();

 private:
  struct Loop;
  OnFailure on_failure_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::atomic<std::size_t> turn_{0};
};

}  // namespace zorl::runtime
