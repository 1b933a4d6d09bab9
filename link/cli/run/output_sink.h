#pragma once
// Where the texts of a CLI subcommand go: results to standard output, failures to
// standard error. The process writes to file descriptors 1 and 2; tests capture instead.

#include <optional>
#include <string>
#include <string_view>

namespace zorl::cli {

enum class Stream { Out, Err };

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes `text` whole; nullopt on success, else why it could not be written.
  virtual std::optional<std::string> write(Stream stream, std::string_view text) = 0;
};

// Writes straight to file descriptors, unbuffered, so a failure (closed pipe, full disk)
// is seen at the write itself and nothing is left to flush.
class FileDescriptorSink final : public OutputSink {
 public:
  explicit FileDescriptorSink(int out_fd = 1, int err_fd = 2) : out_fd_(out_fd), err_fd_(err_fd) {}
  std::optional<std::string> write(Stream stream, std::string_view text) override;

 private:
  int out_fd_;
  int err_fd_;
};

}  // namespace zorl::cli
