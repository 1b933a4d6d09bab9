#pragma once
// A pipe for a test, both ends closed on exec and when it ends; an end handed on is set to
// -1 first.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace zorl::testing {

struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end;
  int write_end;
};

// Makes `fd` non-blocking.
inline void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace zorl::testing
