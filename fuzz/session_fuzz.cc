// An MCP session fed JSON-RPC lines: every line is taken without a fault, and each one
// the session says it answers is answered exactly once, with JSON; no other line is.
// Tool calls run to completion against a socket path where no TUI listens.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "link/mcp/session.h"
#include "link/tools/tool_server.h"

namespace {

using zorl::fuzz::check;

using zorl::mcp::Session;

constexpr std::string_view kHandshake[] = {
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
    R"("2025-03-26","capabilities":{},"clientInfo":{"name":"fuzz","version":"1"}}})",
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
};

struct Line {
  Session::Intake intake;
  std::shared_ptr<int> replies = std::make_shared<int>(0);
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("ZORL_SOCKET_PATH", "/nonexistent/zorl-fuzz/link.sock", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto server = zorl::tools::server_factory();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  boost::asio::io_context io;
  std::vector<Line> lines;
  {
    Session session(io, server);
    auto take = [&](std::string_view line) {
      Line taken{Session::Intake::Unanswered};
      taken.intake =
          session.receive(line, [replies = taken.replies](std::optional<std::string> answer) {
            ++*replies;
            if (answer) check(!nlohmann::json::parse(*answer, nullptr, false).is_discarded());
          });
      lines.push_back(std::move(taken));
    };
    for (std::string_view line : kHandshake) take(line);
    check(session.serving());
    std::size_t start = 0;
    for (std::size_t end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      take(text.substr(start, end - start));
    }
    io.run();
    session.close(nullptr);
  }
  io.restart();
  io.run();
  for (const Line& line : lines) {
    check(*line.replies == (line.intake == Session::Intake::Answered ? 1 : 0));
  }
  return 0;
}
