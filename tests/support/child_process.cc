/*
 * Starts a program as a child process for tests and talks to it. ChildProcess does all lookups and
 * allocations before fork, gives each of the child's standard streams a pipe, a file, a given
 * descriptor, the inherited one or none, then execs with an edited environment; it keeps this
 * process's end of each pipe and learns of the child's end by polling waitpid. communicate feeds
 * the input and collects both outputs until they close or the patience runs out, then waits for or
 * kills the child. Drain reads one descriptor on its own thread into a text guarded by a mutex, so
 * a test can wait for a line while reading goes on.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <system_error>

extern char** environ;

namespace zorl::testing {

const char* const ZORL_LINK_BIN_PATH = ZORL_LINK_BIN;

namespace {

// The pause between looks for the child's end, which brings no event a wait could take:
// short enough that a wait ends soon after the child, long enough not to spin.
constexpr auto kReapInterval = std::chrono::milliseconds(5);
// One read of a child's stream.
constexpr std::size_t kChunk = 65536;

// Throws with the current errno, so it must be called before anything else can change errno.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The descriptor is set to -1 before it is closed, so a second call does nothing; a negative value
// means closed or never opened.
void close_fd(int& fd) {
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

// This process's environment changed as `spawn` asks, as "NAME=value" entries.
std::vector<std::string> child_environment(const Spawn& spawn) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool dropped = false;
    // rfind(x, 0) == 0 is a test for x as a prefix.
    for (auto& prefix : spawn.unset_prefixes) dropped |= entry.rfind(prefix, 0) == 0;
    // Dropping every name spawn.env mentions keeps a name from appearing twice; for example {"A",
    // "1"} turns A=0 into A=1.
    for (auto& [name, value] : spawn.env) dropped |= entry.rfind(name + "=", 0) == 0;
    if (!dropped) entries.push_back(std::move(entry));
  }
  for (auto& [name, value] : spawn.env) {
    // A name with no value is dropped and not added back, which unsets it for the child.
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The file to execute: `program` itself when it names a path, else the first executable
// of that name on PATH (looked up here, as the child may only make async-signal-safe
// calls before exec).
std::string executable(const std::string& program) {
  // A name with a slash is used as given, relative to the working directory, as exec would use it.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // With no colon left, the rest is the last directory and dirs becomes empty, which ends the
    // loop.
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    // An empty entry, as in "a::b" or a leading colon, stands for the current directory.
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;  // the exec fails and the child exits with 127
}

// The pointers point into the strings of `words`, so `words` must outlive the list and stay
// unchanged; the trailing nullptr ends the list as execve needs.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> list;
  for (auto& word : words) list.push_back(word.data());
  list.push_back(nullptr);
  return list;
}

// For standard stream `number` of the child: the descriptor it is to get (-1 for one it
// inherits or starts without), and in `ours` the end this process keeps.
int child_end(const ChildStream& stream, int number, int& ours, std::vector<int>& to_close) {
  switch (stream.kind) {
    case ChildStream::Kind::Pipe: {
      int ends[2];
      // Both ends are close-on-exec, so neither leaks into another child; dup2 in the child gives
      // the child its own copy without that flag.
      if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
      // On stdin the child reads and this process writes, so it keeps ends[1]; on stdout and
      // stderr it keeps ends[0].
      bool reads = number == STDIN_FILENO;
      ours = reads ? ends[1] : ends[0];
      to_close.push_back(reads ? ends[0] : ends[1]);
      return to_close.back();
    }
    case ChildStream::Kind::File: {
      // An output file is created or emptied, readable by its owner only.
      int flags = number == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
      int fd = ::open(stream.path.c_str(), flags | O_CLOEXEC, 0600);
      if (fd < 0) fail(stream.path.c_str());
      to_close.push_back(fd);
      return fd;
    }
    case ChildStream::Kind::Descriptor:
      // A given descriptor is not put in to_close: the caller still owns it.
      return stream.fd;
    case ChildStream::Kind::Inherited:
    case ChildStream::Kind::Closed:
      // Nothing is copied onto these numbers; a Closed stream is then closed by number in the
      // child.
      return -1;
  }
  return -1;
}

// A seccomp filter under which getrandom(2) fails with ENOSYS and every other system call
// runs as usual.
constexpr sock_filter kNoGetrandom[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

// Sets the filter on the calling process, which passes it on across exec.
bool deny_getrandom() {
  sock_fprog program{static_cast<unsigned short>(std::size(kNoGetrandom)),
                     const_cast<sock_filter*>(kNoGetrandom)};
  // PR_SET_NO_NEW_PRIVS comes first, as an unprivileged process may not set a filter without it;
  // && stops at the first failure.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

ChildProcess::ChildProcess(const Spawn& spawn) {
  ::signal(SIGPIPE, SIG_IGN);  // writing to a child that has ended must fail, not kill
  std::vector<std::string> environment = child_environment(spawn);
  // argv[0] is the program as given, not the path found on PATH.
  std::vector<std::string> words{spawn.program};
  words.insert(words.end(), spawn.args.begin(), spawn.args.end());
  std::string path = executable(spawn.program);
  std::vector<char*> argv = pointers(words);
  std::vector<char*> envp = pointers(environment);

  const ChildStream* streams[3] = {&spawn.in, &spawn.out, &spawn.err};
  int* ours[3] = {&input_, &output_, &errors_};
  std::vector<int> to_close;  // the child's ends, closed here once it has them
  int ends[3];
  // k is both the index and the standard descriptor number, 0 to 2.
  for (int k = 0; k < 3; ++k) ends[k] = child_end(*streams[k], k, *ours[k], to_close);

  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on: the test process has other threads.
    // An end that sits on a standard descriptor number is first moved out of the way.
    for (int k = 0; k < 3; ++k) {
      // If stdin was closed when the pipes were made, the stdout end may get number 0; dup2 onto 0
      // for stdin would close it before it reached 1, so such an end moves to a number of 3 or
      // more first.
      if (ends[k] >= 0 && ends[k] <= STDERR_FILENO) ends[k] = ::fcntl(ends[k], F_DUPFD, 3);
    }
    for (int k = 0; k < 3; ++k) {
      // Inherited streams are left as they are; Closed ones are closed so the child starts without
      // them.
      if (streams[k]->kind == ChildStream::Kind::Closed) ::close(k);
      if (ends[k] >= 0) ::dup2(ends[k], k);  // the copy is not close-on-exec
    }
    ::close_range(3, ~0U, 0);
    ::signal(SIGPIPE, SIG_DFL);
    // Exit code 126 tells a filter that could not be set apart from a failed exec or limit, which
    // exit with 127.
    if (spawn.random_source_fails && !deny_getrandom()) ::_exit(126);
    // A plain system call, as safe here as the others.
    if (spawn.descriptor_limit) {
      // Soft and hard limit alike, so the child cannot raise it again.
      const rlimit limit{*spawn.descriptor_limit, *spawn.descriptor_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // Saved before the closes below can change errno; it matters only if fork failed.
  int fork_error = errno;
  // The child's ends are closed here whatever fork did; a write end left open here would keep the
  // child's reader from ever seeing end of file.
  for (int fd : to_close) ::close(fd);
  if (pid_ < 0) {
    // A constructor that throws gets no destructor call, so our ends are closed here first.
    for (int* fd : ours) close_fd(*fd);
    errno = fork_error;
    fail("fork");
  }
}

// Kills and reaps a child still running, so none is left unreaped, then closes our ends.
ChildProcess::~ChildProcess() {
  kill();
  close_fd(input_);
  close_fd(output_);
  close_fd(errors_);
}

void ChildProcess::close_input() { close_fd(input_); }

void ChildProcess::signal(int number) const {
  // Once reaped, the pid may belong to another process, so no signal is sent.
  if (!exit_) ::kill(pid_, number);
}

void ChildProcess::kill() {
  if (exit_) return;
  ::kill(pid_, SIGKILL);
  reap(true);
}

bool ChildProcess::reap(bool block) {
  if (exit_) return true;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Only with WNOHANG: the child still runs.
  if (done == 0) return false;
  // A failed waitpid also sets exit_, as the default Exit, so waits end instead of looping.
  Exit exit;
  if (done == pid_ && WIFEXITED(status)) exit.status = WEXITSTATUS(status);
  if (done == pid_ && WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  exit_ = exit;
  return true;
}

std::optional<Exit> ChildProcess::wait_for(std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kReapInterval);
  }
  return exit_;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds patience) {
  auto exit = wait_for(patience);
  // A status below zero counts as no exit code, so it gives nullopt as a timeout does.
  if (!exit || exit->status < 0) return std::nullopt;
  return exit->status;
}

Exit ChildProcess::wait_or_kill(std::chrono::milliseconds patience) {
  if (auto exit = wait_for(patience)) return *exit;
  kill();
  // kill reaped with blocking, so exit_ holds a value here.
  return *exit_;
}

Finished ChildProcess::communicate(std::string_view input, std::chrono::milliseconds patience) {
  Finished finished;
  // With nothing to send, the child sees end of file on stdin at once.
  if (input.empty()) close_input();
  std::size_t written = 0;
  auto deadline = std::chrono::steady_clock::now() + patience;
  std::string* collected[2] = {&finished.out, &finished.err};
  int* outputs[2] = {&output_, &errors_};
  while (output_ >= 0 || errors_ >= 0 || input_ >= 0) {
    // poll ignores negative descriptors, so a closed stream drops out without rebuilding the
    // array.
    pollfd fds[3] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}, {input_, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Past the deadline the child is killed; the wait below then gets zero patience.
    if (left.count() <= 0) {
      kill();
      break;
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      // POLLHUP counts too, so the read that returns 0 closes that end.
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[kChunk];
      ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        collected[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close_fd(*outputs[k]);
      }
    }
    if (input_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(input_, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write (EPIPE, as SIGPIPE is ignored) or the last byte written closes stdin so the
      // child sees end of file.
      if (n < 0 || written == input.size()) close_input();
    }
  }
  close_input();
  close_fd(output_);
  close_fd(errors_);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Only the Exit part of finished is assigned; out and err stay.
  static_cast<Exit&>(finished) = wait_or_kill(std::max(left, std::chrono::milliseconds(0)));
  return finished;
}

Drain::Drain(int fd, std::string already_read)
    : fd_(fd), text_(std::move(already_read)), reader_([this] { read_all(); }) {}

Drain::~Drain() {
  join();
  close_fd(fd_);
}

void Drain::read_all() {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // An interrupted read is retried without taking the lock.
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    // End of file or an error ends reading and wakes every waiter.
    if (n <= 0) {
      ended_ = true;
      grown_.notify_all();
      return;
    }
    text_.append(buffer, static_cast<std::size_t>(n));
    grown_.notify_all();
  }
}

// Returns a copy, which the reader cannot change afterwards.
std::string Drain::text() {
  std::lock_guard lock(mutex_);
  return text_;
}

// A last part with no line feed yet is left out.
std::vector<std::string> Drain::lines() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text_.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text_.substr(start, end - start));
  }
  return lines;
}

std::optional<std::string> Drain::wait_for_line(std::string_view part,
                                                std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // The whole text is searched again at each wake-up; once reading has ended the wait stops at
  // once, and found stays empty if no line matched.
  grown_.wait_for(lock, patience, [&] {
    for (std::size_t start = 0, end; (end = text_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string_view line = std::string_view(text_).substr(start, end - start);
      if (line.find(part) != std::string_view::npos) {
        found = std::string(line);
        return true;
      }
    }
    return ended_;
  });
  return found;
}

void Drain::join() {
  // The joinable check lets join be called again, as the destructor does.
  if (reader_.joinable()) reader_.join();
}

std::string read_ready(int fd) {
  std::string text;
  char buffer[kChunk];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout: reads only what is there now, and a negative descriptor gives an empty text.
    if (fd < 0 || ::poll(&p, 1, 0) <= 0) return text;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string read_to_end(int fd, std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  std::string text;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // Returns when the time is up or a poll waits out what is left with nothing to read.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) return text;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

Finished run_binary(const Launch& launch) {
  // A closed stdout wins over a file, and a pipe is the default.
  ChildStream out = launch.close_stdout  ? ChildStream::closed()
                    : launch.stdout_path ? ChildStream::file(*launch.stdout_path)
                                         : ChildStream::pipe();
  ChildProcess child({.program = launch.program,
                      .args = launch.args,
                      .env = launch.env,
                      .out = std::move(out),
                      .random_source_fails = launch.random_source_fails});
  return child.communicate(launch.input, launch.timeout);
}

}  // namespace zorl::testing
