// The standard streams as an agent may hand them over: pipes, sockets, regular files or a
// terminal; all of them are served, all are left in the mode they came in, and an output
// that fails ends the session.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/stdio_peer.h"
#include "tests/support/child_process.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

enum class Kind { Pipe, Socket, File, Terminal };

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Pipe:
      return "pipe";
    case Kind::Socket:
      return "socket";
    case Kind::File:
      return "regular file";
    case Kind::Terminal:
      return "terminal";
  }
  return "?";
}

// One standard stream of the server: the end it gets, and the agent's end (none for a
// file, which is read or written by path).
struct Stream {
  int server = -1;
  int agent = -1;
  std::string path;

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    close_server();
    close_agent();
    if (!path.empty()) ::unlink(path.c_str());
  }
  void close_server() {
    if (server >= 0) ::close(std::exchange(server, -1));
  }
  void close_agent() {
    if (agent >= 0) ::close(std::exchange(agent, -1));
  }
};

std::string temporary_file(const std::string& content) {
  char name[] = "/tmp/zorl-streams-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) std::abort();
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    std::abort();
  }
  ::close(fd);
  return name;
}

// `input` is what a file holds; the other kinds get it written by the test.
void open_stream(Stream& stream, Kind kind, bool for_input, const std::string& input = {}) {
  int ends[2];
  switch (kind) {
    case Kind::Pipe:
      if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
      stream.server = for_input ? ends[0] : ends[1];
      stream.agent = for_input ? ends[1] : ends[0];
      return;
    case Kind::Socket:
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
      stream.server = ends[0];
      stream.agent = ends[1];
      return;
    case Kind::File:
      stream.path = temporary_file(for_input ? input : "");
      stream.server = ::open(stream.path.c_str(), (for_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      return;
    case Kind::Terminal: {
      stream.agent = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (stream.agent < 0 || ::grantpt(stream.agent) != 0 || ::unlockpt(stream.agent) != 0) {
        std::abort();
      }
      stream.server = ::open(::ptsname(stream.agent), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios mode{};
      ::tcgetattr(stream.server, &mode);
      mode.c_lflag &= ~ECHO;  // typed lines are not echoed back to the agent's end
      ::tcsetattr(stream.server, TCSANOW, &mode);
      return;
    }
  }
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string file_content(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The server with the given descriptors as standard input and output; standard error
// goes to a pipe.
class Server {
 public:
  Server(int in, int out)
      : child_(
            {.env = {{"ZORL_SOCKET_PATH", "/nonexistent-zorl-test/link.sock"}, {"NO_COLOR", "1"}},
             .in = ChildStream::descriptor(in),
             .out = ChildStream::descriptor(out)}) {}

  // The exit status; nullopt when the server has not ended within kPatience.
  std::optional<int> wait_exit() { return child_.wait_exit(kPatience); }

  std::string error_output() { return read_to_end(child_.errors(), kPatience); }

 private:
  ChildProcess child_;
};

bool non_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(StandardStreams, ServesEveryKindOfInputAndOutputAndLeavesThemAsTheyCame) {
  struct Case {
    Kind in;
    Kind out;
  };
  const std::string handshake =
      initialize_request(1).dump() + "\n" + initialized_notification().dump() + "\n";
  const std::string ping = request(7, "ping").dump();
  for (const Case& c : std::vector<Case>{
           {Kind::Pipe, Kind::Pipe},
           {Kind::Socket, Kind::Socket},
           {Kind::File, Kind::File},
           {Kind::File, Kind::Pipe},
           {Kind::Pipe, Kind::File},
           {Kind::Terminal, Kind::Pipe},
       }) {
    SCOPED_TRACE(std::string("input: ") + kind_name(c.in) + ", output: " + kind_name(c.out));
    // A terminal hands out one line per read and ends the input with ^D at the start of a
    // line; elsewhere the last line has no line feed and the input simply ends.
    const std::string input =
        c.in == Kind::Terminal ? handshake + ping + "\n\x04" : handshake + ping;
    Stream in, out;
    open_stream(in, c.in, true, input);
    open_stream(out, c.out, false);
    Server server(in.server, out.server);
    // Everything arrives in one write.
    if (in.agent >= 0) write_all(in.agent, input);
    if (c.in != Kind::Terminal) in.close_agent();

    EXPECT_EQ(server.wait_exit(), 0) << server.error_output();
    EXPECT_FALSE(non_blocking(in.server));
    EXPECT_FALSE(non_blocking(out.server));
    out.close_server();
    auto answers =
        lines_of(c.out == Kind::File ? file_content(out.path) : read_to_end(out.agent, kPatience));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(json::parse(answers[0])["id"], 1);
    EXPECT_EQ(json::parse(answers[1]), empty_result(7));
  }
}

TEST(StandardStreams, AnOutputThatFailsEndsTheSession) {
  struct Case {
    std::string name;
    bool after_handshake;
    int exit_status;
    std::string reported;  // on standard error; empty: no failure is reported
  };
  for (const Case& c : std::vector<Case>{
           {"before the handshake completed", false, 1, "Error: Io(\"Broken pipe (os error 32)\")"},
           {"once serving", true, 0, ""},
       }) {
    SCOPED_TRACE(c.name);
    Stream in, out;
    open_stream(in, Kind::Pipe, true);
    open_stream(out, Kind::Pipe, false);
    Server server(in.server, out.server);
    in.close_server();
    out.close_server();
    write_all(in.agent, initialize_request(1).dump() + "\n");
    if (c.after_handshake) {
      // The answer is being written; a server that writes nothing fails the wait.
      const auto patience = std::chrono::milliseconds(kPatience).count();
      pollfd ready{out.agent, POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, static_cast<int>(patience)), 1) << "no answer";
      char byte;
      ASSERT_EQ(::read(out.agent, &byte, 1), 1);
    }
    out.close_agent();
    // The input stays open: the failed output alone ends the session.
    write_all(in.agent,
              initialized_notification().dump() + "\n" + request(2, "ping").dump() + "\n");

    EXPECT_EQ(server.wait_exit(), c.exit_status);
    std::string errors = server.error_output();
    if (c.reported.empty()) {
      EXPECT_EQ(errors.find("Error: "), std::string::npos) << errors;
    } else {
      EXPECT_NE(errors.find(c.reported), std::string::npos) << errors;
    }
  }
}

}  // namespace
}  // namespace zorl::testing
