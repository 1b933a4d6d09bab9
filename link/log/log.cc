/*
 * Forwards the free logging calls to the installed logger, if there is one: before install()
 * nothing passes enabled() and every event is dropped unformatted.
 */
#include "link/log/log.h"

#include "link/log/install.h"

namespace zorl::log {

bool enabled(Level level, std::string_view target) {
  const Logger* logger = installed_logger();
  return logger != nullptr && logger->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields) {
  if (const Logger* logger = installed_logger()) logger->event(level, target, message, fields);
}

}  // namespace zorl::log
