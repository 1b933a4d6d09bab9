#pragma once
// A pipe whose read end is drained by a thread of its own, so that writers never block;
// finish() closes the write end and returns everything written.

#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>

#include "tests/support/child_process.h"

namespace zorl::log::testing {

class PipeCapture {
 public:
  PipeCapture() : PipeCapture(open_pipe()) {}
  ~PipeCapture() { finish(); }
  PipeCapture(const PipeCapture&) = delete;
  PipeCapture& operator=(const PipeCapture&) = delete;

  int fd() const { return write_fd_; }

  const std::string& finish() {
    if (write_fd_ >= 0) {
      ::close(write_fd_);
      write_fd_ = -1;
      drain_.join();
      data_ = drain_.text();
    }
    return data_;
  }

 private:
  explicit PipeCapture(std::array<int, 2> ends) : write_fd_(ends[1]), drain_(ends[0]) {}

  static std::array<int, 2> open_pipe() {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    return {ends[0], ends[1]};
  }

  int write_fd_;
  zorl::testing::Drain drain_;  // owns the read end
  std::string data_;
};

}  // namespace zorl::log::testing
