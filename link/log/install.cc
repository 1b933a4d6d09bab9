/*
 * Holds the process-wide logger in one atomic pointer, set by the first install to succeed and
 * never freed, and routes the entry points of log.h through it. install_from reads the filter text
 * and reports its rejected pieces straight to the descriptor, then installs;
 * install_from_environment feeds it from NO_COLOR, ZORL_LOG and standard error.
 */
#include "link/log/install.h"

#include "proto/text.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

#include "link/log/line_output.h"

namespace zorl::log {
namespace {

constexpr std::string_view kInstallRefused =
    "Unable to install global subscriber: a logger is already installed";

// Set once and never freed: events may be logged from any thread until the process ends.
std::atomic<const Logger*> g_logger{nullptr};

std::optional<std::string> read_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> install(Config config) {
  auto logger = std::make_unique<const Logger>(std::move(config));
  const Logger* expected = nullptr;
  // Only a null pointer is replaced, so of racing installs exactly one wins; a loser's logger is
  // freed by its unique_ptr on return.
  if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel)) {
    return std::string(kInstallRefused);
  }
  // Ownership passes to g_logger; nothing deletes it afterwards.
  logger.release();
  return std::nullopt;
}

bool colour_from_no_color(std::optional<std::string_view> no_color) {
  return !no_color || no_color->empty() || !is_valid_utf8(*no_color);
}

std::optional<std::string> install_from(std::optional<std::string> filter_variable, bool colour,
                                        int fd) {
  std::string_view text;
  // A value that is not UTF-8 is read as empty, so only the built-in directive applies.
  if (filter_variable && is_valid_utf8(*filter_variable)) text = *filter_variable;
  auto parsed = parse_filter(text);
  // Written with write_whole directly, before this call's logger is installed.
  for (const auto& piece : parsed.rejected) write_whole(fd, ignoring_line(piece));
  return install(Config{.filter = std::move(parsed.filter), .colour = colour, .fd = fd});
}

std::optional<std::string> install_from_environment() {
  const bool colour = colour_from_no_color(read_environment("NO_COLOR"));
  return install_from(read_environment(std::string(kFilterVariable).c_str()), colour,
                      STDERR_FILENO);
}

const Logger* installed_logger() { return g_logger.load(std::memory_order_acquire); }

// The entry points of log.h, for every caller: the installed logger, once there is one.
bool enabled(Level level, std::string_view target) {
  const Logger* logger = installed_logger();
  return logger != nullptr && logger->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields) {
  if (const Logger* logger = installed_logger()) logger->event(level, target, message, fields);
}

void failure(std::string_view what, std::exception_ptr error) noexcept {
  // A null error, or one not derived from std::exception, leaves this text.
  std::string_view text = "unknown exception";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  // Out of memory, the line itself may not be made: the task's own failure still stands.
  try {
    event(Level::Error, kMain, what, {{"error", text}});
  } catch (...) {
  }
}

}  // namespace zorl::log
