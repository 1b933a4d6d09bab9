#include "link/log/log.h"

#include <span>

#include "link/log/install.h"

namespace zorl::log {

bool enabled(Level level, std::string_view target) {
  const Logger* logger = installed_logger();
  return logger != nullptr && logger->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (const Logger* logger = installed_logger()) {
    logger->event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
  }
}

}  // namespace zorl::log
