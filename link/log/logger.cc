#include "link/log/logger.h"

#include "link/log/batch.h"

namespace zorl::log {

namespace {

constexpr std::string_view kDroppedLines =
    " log lines were dropped because standard error was not being read";

}  // namespace

Logger::Logger(Config config)
    : config_(std::move(config)),
      output_(config_.fd, [this](std::uint64_t dropped) {
        const auto time = config_.clock ? config_.clock() : std::nullopt;
        return format_line(time, Level::Warn, kMain, std::to_string(dropped) + std::string(kDroppedLines),
                           {}, config_.colour);
      }) {}

void Logger::event(Level level, std::string_view target, std::string_view message,
                   std::span<const Field> fields) const {
  if (!enabled(level, target)) return;
  const auto time = config_.clock ? config_.clock() : std::nullopt;
  if (Batch* batch = Batch::gathering(*this)) {
    batch->add([&](std::string& out) {
      append_line(out, time, level, target, message, fields, config_.colour);
    });
    return;
  }
  output_.write_waiting(format_line(time, level, target, message, fields, config_.colour));
}

}  // namespace zorl::log
