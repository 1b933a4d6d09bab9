#pragma once
// A logger: a filter, a line layout and a destination. The process holds one, installed
// at start-up (install.h); tests build their own.

#include <unistd.h>

#include <span>
#include <string_view>
#include <utility>

#include "link/log/filter.h"
#include "link/log/line_format.h"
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
  explicit Logger(Config config) : config_(std::move(config)) {}

  bool enabled(Level level, std::string_view target) const {
    return config_.filter.enabled(level, target);
  }

  // Formats the event completely, then writes the line in one piece, if it passes.
  void event(Level level, std::string_view target, std::string_view message,
             std::span<const Field> fields) const;

 private:
  Config config_;
};

}  // namespace zorl::log
