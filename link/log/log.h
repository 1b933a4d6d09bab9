#pragma once
// The process-wide logger: events with a level, a target, a message and named fields,
// written as one line each on standard error once install() has run.

#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zorl::log {

enum class Level { Trace, Debug, Info, Warn, Error };

inline constexpr std::string_view kMain = "zorl_link";
inline constexpr std::string_view kSocket = "zorl_link::socket";
inline constexpr std::string_view kTools = "zorl_link::tools";

// A named field of an event. By default its value is shown in debug form (quoted and
// escaped); a field marked for display is shown as the text itself, escaped as messages
// are (controls and backslashes written out).
struct Field {
  std::string_view name;
  std::string_view value;
  bool display = false;
};

// True when an event of this level and target would pass the installed filter, so that
// callers can skip building costly messages. False before install().
bool enabled(Level level, std::string_view target);

// Formats and writes one event if it passes the filter; safe from any thread.
void event(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields);
inline void event(Level level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::Error, target, message, fields);
}

// Logs the one ERROR line an exception leaves when it ends a task: `what` failed, and
// the exception's own text as a field (escaped, as it may quote outside input). A task
// that ends this way is otherwise silent: its caller only sees that it failed.
void failure(std::string_view what, std::exception_ptr error) noexcept;

}  // namespace zorl::log
