// The opening of a stdio session: the initialize request, then the initialized
// notification, and nothing else first.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/mcp/stdio_peer.h"

namespace zorl::testing {
namespace {

using nlohmann::json;

// Points the server at a socket path that cannot exist, so no case ever reaches a running TUI.
const std::vector<std::pair<std::string, std::string>> kNoTui = {
    {"ZORL_SOCKET_PATH", "/nonexistent-zorl-test/link.sock"}};

struct HandshakeCase {
  std::string name;
  std::vector<std::string> lines;  // sent in order
  bool close_input;                // then standard input is closed
  // Zero only for a completed handshake followed by the end of input.
  int exit_status;
  // The lines the server writes to standard output before it ends, checked by count.
  std::size_t answers;  // lines the server writes before it ends
};

TEST(Handshake, OnlyInitializeThenInitializedOpensTheSession) {
  std::string init = initialize_request(1).dump();
  // Each variant lacks one thing: clientInfo in one, and in the other the id that makes it a
  // request rather than a notification.
  json no_client_info = initialize_request(1);
  no_client_info["params"].erase("clientInfo");
  json init_notification = initialize_request(1);
  init_notification.erase("id");
  std::string initialized = initialized_notification().dump();
  std::string ping = request(2, "ping").dump();

  // Every case short of initialize followed by initialized ends with status 1. A valid initialize
  // is still answered before a wrong follow-up or the end of input ends the session.
  const std::vector<HandshakeCase> cases = {
      {"input ends before any message", {}, true, 1, 0},
      {"blank lines only", {"", "  "}, true, 1, 0},
      {"ping first", {ping}, false, 1, 0},
      {"a line that is not JSON first", {"hello"}, false, 1, 0},
      {"initialize inside a batch", {"[" + init + "]"}, false, 1, 0},
      {"initialize without client information", {no_client_info.dump()}, false, 1, 0},
      {"initialize sent as a notification", {init_notification.dump()}, false, 1, 0},
      {"input ends after initialize", {init}, true, 1, 1},
      {"a request where the notification belongs", {init, ping}, false, 1, 1},
      {"completed handshake, then input ends", {init, initialized}, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh peer for each case, since every case ends the server.
    StdioPeer peer(kNoTui);
    for (const auto& line : c.lines) peer.send_line(line);
    if (c.close_input) peer.close_input();
    EXPECT_EQ(peer.wait_exit(), c.exit_status);
    auto output = peer.rest_of_output();
    ASSERT_EQ(output.size(), c.answers);
    if (c.answers == 1) {
      EXPECT_EQ(json::parse(output[0])["id"], 1);
    }
    // Status and report go together: a nonzero exit must print "Error: " on standard error, and a
    // clean exit must not.
    bool reported = peer.error_output().find("Error: ") != std::string::npos;
    EXPECT_EQ(reported, c.exit_status != 0) << peer.error_output();
  }
}

TEST(Handshake, AnswersTheLowerProtocolVersionOnlyDuringTheHandshake) {
  // The answer is the lower of the requested version and the server's own. Versions compare as
  // strings, so a prefix sorts lower and is echoed back exactly as requested.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-11-05", "2024-11-05"},
      {"2025-06-18", "2025-03-26"},
      {"2025-03-26", "2025-03-26"},
      {"2025-03-2", "2025-03-2"},  // a prefix sorts first
  };
  for (const auto& [requested, answered] : cases) {
    SCOPED_TRACE(requested);
    StdioPeer peer(kNoTui);
    json answer = peer.handshake(requested);
    // handshake sends its initialize with id 0.
    EXPECT_EQ(answer["id"], 0);
    EXPECT_EQ(answer["result"]["protocolVersion"], answered);
    EXPECT_EQ(answer["result"]["capabilities"], json::parse(R"({"tools":{}})"));
    EXPECT_EQ(answer["result"]["serverInfo"]["name"], "zorl-link");

    // A second initialize after the handshake is still answered, but with the server's own version
    // whatever is requested, and with the same serverInfo.
    json again = peer.ask(initialize_request(1, "2024-11-05"));
    EXPECT_EQ(again["id"], 1);
    EXPECT_EQ(again["result"]["protocolVersion"], "2025-03-26");
    EXPECT_EQ(again["result"]["serverInfo"], answer["result"]["serverInfo"]);
  }
}

}  // namespace
}  // namespace zorl::testing
