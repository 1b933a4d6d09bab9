#include "proto/socket_path.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "proto/text.h"

namespace zorl::proto {
namespace {

// A variable counts as set when it exists and holds valid UTF-8.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string resolve_socket_path() {
  if (auto path = variable("ZORL_SOCKET_PATH")) return std::move(*path);
  if (auto dir = variable("ZORL_SOCKET_DIR")) return *dir + "/link.sock";
  if (auto runtime = variable("XDG_RUNTIME_DIR")) return *runtime + "/zorl/link.sock";
  return "/tmp/zorl/link.sock";
}

}  // namespace zorl::proto
