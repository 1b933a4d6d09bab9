/*
 * Writes a whole text to the descriptor of the chosen stream. It loops over partial writes and
 * retries writes cut short by a signal.
 */
#include "link/cli/run/output_sink.h"

#include <unistd.h>

#include <cerrno>

#include "proto/text.h"

namespace zorl::cli {

std::optional<std::string> FileDescriptorSink::write(Stream stream, std::string_view text) {
  int fd = stream == Stream::Out ? out_fd_ : err_fd_;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before os_error_text runs, because that call could change it.
      int code = errno;
      return proto::os_error_text(code);
    }
    // A write that makes no progress would loop forever, so it is reported as a failure.
    if (n == 0) return std::string("failed to write whole buffer");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace zorl::cli
