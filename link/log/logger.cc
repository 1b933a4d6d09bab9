/*
 * Routes each event that passes the filter either into the calling thread's batch, when that batch
 * gathers this logger's lines, or straight to the output with a write that waits. Batches form a
 * per-thread stack: each remembers the batch it replaced and restores it when destroyed, so
 * batches end in reverse order of creation, on the thread that made them. A flush hands the
 * gathered text to write_now in one piece, or, with nothing gathered, lets the output retry its
 * queue.
 */
#include "link/log/logger.h"

namespace zorl::log {

namespace {

constexpr std::string_view kDroppedLines =
    " log lines were dropped because standard error was not being read";

// The batch gathering lines on this thread, innermost first (batches nest).
thread_local Batch* t_batch = nullptr;

}  // namespace

Logger::Logger(Config config)
    : config_(std::move(config)), output_(config_.fd, [this](std::uint64_t dropped) {
        const auto time = config_.clock ? config_.clock() : std::nullopt;
        return format_line(time, Level::Warn, kMain,
                           std::to_string(dropped) + std::string(kDroppedLines), {},
                           config_.colour);
      }) {}

void Logger::event(Level level, std::string_view target, std::string_view message,
                   std::span<const Field> fields) const {
  if (!enabled(level, target)) return;
  const auto time = config_.clock ? config_.clock() : std::nullopt;
  // The lambda runs inside add at once, so capturing the arguments by reference is enough; the
  // time is the event's, not the flush's.
  if (Batch* batch = Batch::gathering(*this)) {
    batch->add([&](std::string& out) {
      append_line(out, time, level, target, message, fields, config_.colour);
    });
    return;
  }
  output_.write_waiting(format_line(time, level, target, message, fields, config_.colour));
}

Batch::Batch(const Logger& logger, std::function<void()> on_first_line)
    : logger_(logger), on_first_line_(std::move(on_first_line)), outer_(t_batch) {
  t_batch = this;
}

Batch::~Batch() {
  flush();
  t_batch = outer_;
}

Backlog Batch::flush() {
  // With nothing gathered, the output's queue still gets another chance, so an owner that keeps
  // flushing learns whether lines are still held.
  if (lines_.empty()) return logger_.output().retry();
  Backlog backlog = logger_.output().write_now(lines_);
  lines_.clear();
  return backlog;
}

Batch* Batch::gathering(const Logger& logger) {
  // Only the innermost batch counts: a nested batch for another logger hides an outer one for this
  // logger, and the line is then written at once.
  return t_batch != nullptr && &t_batch->logger_ == &logger ? t_batch : nullptr;
}

void flush_batch() {
  if (t_batch != nullptr) t_batch->flush();
}

}  // namespace zorl::log
