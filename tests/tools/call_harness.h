#pragma once
// Running tools/call on the test thread and reading what it left behind: the events of the
// tools target and the request line the fake TUI received.

#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "link/log/install.h"
#include "link/tools/tool_server.h"

namespace zorl::tools::testing {

inline wire::CallOutcome run_call(const ToolServer& server, const std::string& name,
                                  std::optional<nlohmann::json> arguments, bool task = false) {
  boost::asio::io_context io;
  auto outcome = boost::asio::co_spawn(io, server.call_tool(name, std::move(arguments), task),
                                       boost::asio::use_future);
  io.run();
  return outcome.get();
}

// The text of a successful call, or a description of what came instead.
inline std::string result_text(const wire::CallOutcome& outcome) {
  if (const auto* error = std::get_if<wire::RpcError>(&outcome)) {
    return "<rpc error " + std::to_string(error->code) + ": " + error->message + ">";
  }
  const auto& result = std::get<wire::AnswerJson>(outcome);
  if (result.size() != 2 || result.at("isError") != false || result.at("content").size() != 1 ||
      result.at("content")[0].size() != 2 || result.at("content")[0].at("type") != "text") {
    return "<malformed result " + result.dump() + ">";
  }
  return result.at("content")[0].at("text").get<std::string>();
}

// A request line with its fresh request id replaced by ID, once checked to be a
// lowercase version-4 UUID.
inline std::string with_id_masked(const std::string& line) {
  static const std::regex id(
      R"("request_id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")");
  return std::regex_replace(line, id, R"("request_id":"ID")");
}

// Collects the log lines of the tools target. The process logger is installed once, with no
// colour and no clock, writing to an in-memory file.
class ToolLog {
 public:
  ToolLog() {
    static const int fd = [] {
      int created = ::memfd_create("tool-log", 0);
      log::Config config{
          .filter = log::parse_filter("").filter,
          .colour = false,
          .fd = created,
          .clock = []() -> std::optional<log::TimePoint> { return std::nullopt; },
      };
      log::install(std::move(config));
      return created;
    }();
    fd_ = fd;
    offset_ = ::lseek(fd_, 0, SEEK_END);
  }

  // The lines of the tools target written since construction, without time stamp and line
  // feed; every target's lines with `all_targets`.
  std::vector<std::string> lines(bool all_targets = false) const {
    std::string text;
    char buffer[4096];
    for (off_t at = offset_;;) {
      ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    std::vector<std::string> found;
    const std::string stamp = "<unknown time> ";
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (line.rfind(stamp, 0) == 0) line.erase(0, stamp.size());
      if (all_targets || line.find(" zorl_link::tools: ") != std::string::npos) {
        found.push_back(line);
      }
      start = end + 1;
    }
    return found;
  }

 private:
  int fd_;
  off_t offset_;
};

}  // namespace zorl::tools::testing
