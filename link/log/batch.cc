/*
 * Keeps a per-thread stack of Batch objects: each new one becomes current and remembers the one
 * before it, which is restored, after a last flush, when the new one ends.
 */
#include "link/log/batch.h"

namespace zorl::log {

namespace {

thread_local Batch* t_batch = nullptr;

}  // namespace

Batch::Batch(const Logger& logger, std::function<void()> on_first_line)
    : logger_(logger), on_first_line_(std::move(on_first_line)), outer_(t_batch) {
  t_batch = this;
}

Batch::~Batch() {
  flush();
  t_batch = outer_;
}

Backlog Batch::flush() {
  // With nothing gathered, flush still asks the output to retry what it holds.
  if (lines_.empty()) return logger_.output().retry();
  Backlog backlog = logger_.output().write_now(lines_);
  lines_.clear();
  return backlog;
}

Batch* Batch::gathering(const Logger& logger) {
  return t_batch != nullptr && &t_batch->logger_ == &logger ? t_batch : nullptr;
}

void flush_batch() {
  if (t_batch != nullptr) t_batch->flush();
}

}  // namespace zorl::log
