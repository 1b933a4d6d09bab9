// The floor of a tool call over standard streams: a blocking, single-threaded program
// that does only the work no implementation can avoid. For every request line it reads:
// connect to the TUI socket, write one request line, shut down its side, read the reply
// line, close, write one answer line, and write the three log lines of a call to standard
// error in one write. Everything else (JSON, schemas, texts) is left out, so the
// stdio benchmark can set zorl-link's cost beside this one's, measured in the same run.
// Reads ZORL_SOCKET_PATH; a line without an "id" is a notification and gets no answer.

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::exit(1);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The request id of a JSON-RPC line, as written: the text after "id": up to the next
// comma or closing brace.
std::string_view id_of(std::string_view line) {
  auto at = line.find("\"id\":");
  if (at == std::string_view::npos) return {};
  auto start = at + 5;
  auto end = line.find_first_of(",}", start);
  return line.substr(start, end - start);
}

void append_log_line(std::string& out, std::string_view message) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::gmtime_r(&now.tv_sec, &parts);
  char stamp[40];
  int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ",
                        parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                        parts.tm_min, parts.tm_sec, now.tv_nsec / 1000);
  out.append(stamp, static_cast<std::size_t>(n));
  out += "  INFO zorl_link::tools: ";
  out += message;
  out += '\n';
}

// One exchange with the TUI; the reply line without its line feed.
std::string exchange(const sockaddr_un& address, std::string_view request) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::exit(1);
  }
  write_all(fd, request);
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[8192];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(n));
    if (auto end = reply.find('\n'); end != std::string::npos) {
      reply.resize(end);
      break;
    }
  }
  ::close(fd);
  return reply;
}

}  // namespace

int main() {
  const char* path = std::getenv("ZORL_SOCKET_PATH");
  if (path == nullptr || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return 2;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);

  std::string input;
  std::string answer;
  std::string log;
  char buffer[65536];
  unsigned long serial = 0;
  for (;;) {
    auto newline = input.find('\n');
    if (newline == std::string::npos) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;
      input.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    std::string_view line(input.data(), newline);
    std::string_view id = id_of(line);
    if (!id.empty()) {
      char request[128];
      int length = std::snprintf(
          request, sizeof request,
          "{\"type\":\"wallet_balance\",\"request_id\":\"%036lu\",\"wallet_name\":\"main\"}\n",
          ++serial);
      log.clear();
      append_log_line(log, "wallet_balance request wallet=main");
      std::string reply = exchange(address, std::string_view(request, length));
      append_log_line(log, "Sending plain request (no SLK)");
      append_log_line(log, reply);
      write_all(STDERR_FILENO, log);

      answer = "{\"jsonrpc\":\"2.0\",\"id\":";
      answer += id;
      answer += ",\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"";
      answer += reply.size() > 16 ? "Balance: 1.5 SOL" : "?";
      answer += "\"}],\"isError\":false}}\n";
      write_all(STDOUT_FILENO, answer);
    }
    input.erase(0, newline + 1);
  }
}
