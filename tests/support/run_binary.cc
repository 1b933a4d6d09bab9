/*
 * Starts a program as a child with a chosen environment and argument list, writes its standard
 * input through a pipe and collects its standard output and error, all from one poll loop, so the
 * child never stalls on a full pipe while the parent waits on another. child_environment builds
 * the child's variables from this process's own; run_binary uses it, forks, moves the pipe ends
 * onto descriptors 0, 1 and 2 in the child, then loops until both outputs reach end of file and
 * the input is written, or until the deadline passes. The exit status or signal comes from waitpid
 * once every pipe end is closed.
 */
#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace zorl::testing {

// The default program of Launch, fixed by the ZORL_LINK_BIN macro when this file is built.
const char* const ZORL_LINK_BIN_PATH = ZORL_LINK_BIN;

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool overridden = false;
    // A change drops every entry with its name, whether it sets or removes the variable; matching
    // on the name plus "=" keeps a change to FOO from also dropping FOOBAR=1.
    for (auto& [name, value] : changes) overridden |= entry.rfind(name + "=", 0) == 0;
    if (!overridden) entries.push_back(std::move(entry));
  }
  // Set values go after the kept entries: with PATH=/a in this environment and the change (PATH,
  // "/b"), the child sees only PATH=/b, placed last.
  for (auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

Finished run_binary(const Launch& launch) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> env = child_environment(launch.env);
  std::vector<char*> envp;
  // argv and envp point into the strings of env and words, so those vectors must live until
  // execvpe.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  // O_CLOEXEC keeps every pipe end out of the child past exec; the copies dup2 puts on 0, 1 and 2
  // do not carry the flag, so only those reach the program.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) std::abort();
  int file = -1;
  if (launch.stdout_path) {
    file = ::open(launch.stdout_path->c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0) std::abort();
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    if (launch.close_stdout) {
      ::close(1);
    } else {
      ::dup2(file >= 0 ? file : out[1], 1);
    }
    ::dup2(err[1], 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent drops the child's ends, so once the child exits no writer remains and the output
  // pipes reach end of file.
  if (file >= 0) ::close(file);

  Finished finished;
  std::size_t written = 0;
  int in_fd = in[1];
  // Empty input closes standard input at once, so the child reads end of file rather than waiting.
  if (launch.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + launch.timeout;
  int open_outputs = 2;
  while (open_outputs > 0 || in_fd >= 0) {
    // While in_fd is -1, poll ignores that entry and reports nothing for it.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // On timeout the child is killed and the loop left; waitpid below then reaps it, leaving
    // status at -1 and signal at SIGKILL.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll only goes round again.
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      // POLLHUP and POLLERR count too, so the read that returns end of file after the child exits
      // is made and the pipe is closed.
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 0 ? finished.out : finished.err).append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        (k == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A large input may go in several partial writes as the pipe fills; written records how far
      // it got.
      ssize_t n = ::write(in_fd, launch.input.data() + written, launch.input.size() - written);
      if (n > 0) written += n;
      if (n < 0 || written == launch.input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  // After a timeout, ends still open are closed here.
  if (in_fd >= 0) ::close(in_fd);
  if (out[0] >= 0) ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  // Only one of these holds; for a signal, status keeps its -1.
  if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
  return finished;
}

}  // namespace zorl::testing
