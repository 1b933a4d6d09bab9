#pragma once
// A logger: a filter, a line layout and a destination. The process holds one, installed
// at start-up (install.h); tests build their own.

#include <unistd.h>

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
  // lines (batch.h) the line joins the batch; anywhere else it is written at once, in
  // one piece, waiting for the destination as long as that takes.
  void event(Level level, std::string_view target, std::string_view message,
             std::span<const Field> fields) const;

  // The destination, for batches and for the end of the program.
  LineOutput& output() const { return output_; }

 private:
  Config config_;
  mutable LineOutput output_;
};

}  // namespace zorl::log
