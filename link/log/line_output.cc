#include "link/log/line_output.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace zorl::log {

void write_whole(int fd, std::string_view text) {
  static std::mutex lock;
  const std::scoped_lock hold(lock);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace zorl::log
