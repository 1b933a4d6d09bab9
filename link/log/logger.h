#pragma once
// A logger: a filter, a line layout and a destination. The process holds one, installed
// at start-up (install.h); tests build their own.
//
// The log lines written on an event loop's thread gather in a batch until the loop
// flushes it: kBatchDelay after the step of the loop that logged the first line, or at
// once when the batch reaches kBatchBytes. A call's lines then reach standard error in one
// write instead of one each, and a line announcing a wait for a person still shows at once.
// The standard-streams transport also flushes before it writes an answer, so there a
// call's lines come before its answer. Over HTTP nothing flushes before an answer: the
// call's lines gather on its session's loop while the answer is written on its
// connection's, so the answer may reach the client before the lines reach standard error:
// by up to about two milliseconds (kBatchDelay, and the loop's wait counted in whole
// milliseconds), or longer while standard error takes no more.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "link/log/filter.h"
#include "link/log/line_format.h"
#include "link/log/line_output.h"
#include "link/log/log.h"

namespace zorl::log {

struct Config {
  Filter filter;
  bool colour = true;
  int fd = STDERR_FILENO;
  Clock clock = system_clock_now;
};

class Logger {
 public:
  explicit Logger(Config config);

  bool enabled(Level level, std::string_view target) const {
    return config_.filter.enabled(level, target);
  }

  // Formats the event completely, if it passes. On a thread that gathers this logger's
  // lines (Batch, below) the line joins the batch; anywhere else it is written at once, in
  // one piece, waiting for the destination as long as that takes.
  void event(Level level, std::string_view target, std::string_view message,
             std::span<const Field> fields) const;

  // The destination, for batches and for the end of the program.
  LineOutput& output() const { return output_; }

 private:
  Config config_;
  mutable LineOutput output_;
};

// How long a line may wait in a batch: short enough to read as immediate.
inline constexpr std::chrono::milliseconds kBatchDelay{1};

// How much one turn of a loop may gather before it is flushed at once (a batch of
// thousands of requests logs thousands of lines in one turn).
inline constexpr std::size_t kBatchBytes = 64 * 1024;

class Batch {
 public:
  // From now on gathers the lines that `logger` writes on the calling thread, until
  // destroyed. `on_first_line` runs on this thread when a line arrives in an empty
  // batch: the owner then flushes it kBatchDelay after the step of its loop ends.
  Batch(const Logger& logger, std::function<void()> on_first_line);
  // Flushes what is left and stops gathering.
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Hands what has gathered to the logger's output in one write. While that output still
  // holds lines its descriptor has not taken, the owner flushes again later.
  Backlog flush();

  // Holds no lines, and the logger's output holds none it has not written.
  bool idle() const { return lines_.empty() && !logger_.output().holds_lines(); }

  // The batch of the calling thread if it gathers `logger`'s lines, else null.
  static Batch* gathering(const Logger& logger);

  // Appends one line through `format`.
  template <class Format>
  void add(Format&& format) {
    bool first = lines_.empty();
    format(lines_);
    if (lines_.size() >= kBatchBytes) {
      flush();
    } else if (first && on_first_line_) {
      on_first_line_();
    }
  }

 private:
  const Logger& logger_;
  std::function<void()> on_first_line_;
  std::string lines_;
  Batch* outer_;
};

// Flushes the calling thread's batch, if it has one; for writers that must put the
// lines logged so far ahead of what they write next.
void flush_batch();

}  // namespace zorl::log
