#pragma once
// Runs another program as a child of the test process (the zorl-link binary above all,
// the reference MCP client at times): its arguments, environment and standard streams,
// how it ended, and helpers that read what it writes. Every test and benchmark that
// runs a program goes through here, so that this is the one source that execs programs,
// signals and reaps them. (A test that only needs a socket held by another user forks a
// listener of its own; it runs no program.)

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zorl::testing {

// The zorl-link binary of this build.
extern const char* const ZORL_LINK_BIN_PATH;

// Set (name, value) or remove (name, nullopt) variables of this process's environment.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What one standard stream of the child is.
struct ChildStream {
  enum class Kind { Pipe, Inherited, Descriptor, Closed, File };
  Kind kind = Kind::Pipe;
  int fd = -1;         // Descriptor: the caller's, who keeps it open and closes it
  std::string path{};  // File: read (standard input) or written, created when missing

  static ChildStream pipe() { return {}; }  // this process holds the other end
  static ChildStream inherited() { return {Kind::Inherited}; }
  static ChildStream descriptor(int fd) { return {Kind::Descriptor, fd}; }
  static ChildStream closed() { return {Kind::Closed}; }
  static ChildStream file(std::string path) { return {Kind::File, -1, std::move(path)}; }
};

struct Spawn {
  std::string program = ZORL_LINK_BIN_PATH;  // looked up on PATH when it holds no '/'
  std::vector<std::string> args{};
  EnvironmentChanges env{};
  std::vector<std::string> unset_prefixes{};  // variables named so are removed first
  ChildStream in{};
  ChildStream out{};
  ChildStream err{};
  // The child's kernel random source fails: getrandom(2) returns ENOSYS, as on a kernel
  // without it (a seccomp filter set before exec, kept by every thread of the child).
  bool random_source_fails = false;
  // Both the soft and the hard limit on the child's open descriptors; inherited when none.
  std::optional<unsigned long> descriptor_limit{};
};

// How a child ended.
struct Exit {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, if any
};

// What a child wrote to its piped standard output and error, and how it ended.
struct Finished : Exit {
  std::string out;
  std::string err;
};

// One running child. Its descriptors are close-on-exec everywhere but in itself, so that
// no other child holds a pipe open; it starts with SIGPIPE at its default, as a host
// starts it. Writing to a child that has ended fails rather than killing the test.
class ChildProcess {
 public:
  explicit ChildProcess(const Spawn& spawn);
  // A child still running is killed and reaped; the pipe ends still held are closed.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // This process's ends of the streams spawned as pipes; -1 for the others and once
  // closed or released.
  int input() const { return input_; }
  int output() const { return output_; }
  int errors() const { return errors_; }
  void close_input();
  // Hands this process's end of the standard error pipe over to the caller (a Drain).
  int release_errors() { return std::exchange(errors_, -1); }

  void signal(int number) const;
  // Kills the child unless it has ended, and reaps it.
  void kill();

  // Whether the child has been reaped by one of the waits.
  bool ended() const { return exit_.has_value(); }
  // How the child ended; nullopt when it still runs after `patience`.
  std::optional<Exit> wait_for(std::chrono::milliseconds patience);
  // Its exit status; nullopt when it still runs after `patience` or a signal ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds patience);
  // How the child ended, killed first when it still runs after `patience`.
  Exit wait_or_kill(std::chrono::milliseconds patience);

  // Writes `input` to the child's standard input, closes it, and collects standard output
  // and error until both end; then waits for the child. One that is still at it after
  // `patience` is killed (a hung test, not a result).
  Finished communicate(std::string_view input, std::chrono::milliseconds patience);

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::optional<Exit> exit_;
};

// A stream read on a thread of its own until it ends, so that its writer is never held up
// by a test that looks only now and then. Owns the descriptor.
class Drain {
 public:
  // `already_read` is what was taken from the stream before the drain began.
  explicit Drain(int fd, std::string already_read = {});
  // Waits for the end of the stream: end its writer first.
  ~Drain();
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

  // Everything read so far.
  std::string text();
  // The whole lines read so far, without their line feeds.
  std::vector<std::string> lines();
  // The first line holding `part`; nullopt when the stream ended, or `patience` passed,
  // without one.
  std::optional<std::string> wait_for_line(std::string_view part,
                                           std::chrono::milliseconds patience);
  // Waits for the end of the stream.
  void join();

 private:
  void read_all();

  int fd_;
  std::mutex mutex_;
  std::condition_variable grown_;
  std::string text_;
  bool ended_ = false;
  std::thread reader_;
};

// What the stream has ready now, read without waiting.
std::string read_ready(int fd);
// Reads the stream until it ends; only what came within `patience`.
std::string read_to_end(int fd, std::chrono::milliseconds patience);

// Runs a program to completion with chosen arguments, environment and standard input, and
// collects what it wrote and how it ended.
struct Launch {
  std::vector<std::string> args{};
  std::string program = ZORL_LINK_BIN_PATH;  // another program, found on PATH when relative
  EnvironmentChanges env{};
  std::string input{};                       // written to standard input, which is then closed
  bool close_stdout = false;                 // start with standard output closed
  std::optional<std::string> stdout_path{};  // send standard output to this file instead
  std::chrono::seconds timeout{30};          // killed after this long (a hung test, not a result)
  bool random_source_fails = false;          // as in Spawn
};

Finished run_binary(const Launch& launch);

}  // namespace zorl::testing
