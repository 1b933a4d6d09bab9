#include "link/log/logger.h"

#include "link/log/line_output.h"

namespace zorl::log {

void Logger::event(Level level, std::string_view target, std::string_view message,
                   std::span<const Field> fields) const {
  if (!enabled(level, target)) return;
  const auto time = config_.clock ? config_.clock() : std::nullopt;
  write_whole(config_.fd, format_line(time, level, target, message, fields, config_.colour));
}

}  // namespace zorl::log
