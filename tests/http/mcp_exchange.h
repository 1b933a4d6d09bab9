#pragma once
// MCP messages and session steps over the test HTTP client.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/http/http_client.h"
#include "tests/support/mcp_messages.h"

namespace zorl::http::testing {

inline const std::string kMcp = "/mcp";

inline Headers post_headers(const std::string& accept, const std::string& session = {}) {
  Headers headers{{"Accept", accept}, {"Content-Type", "application/json"}};
  if (!session.empty()) headers.emplace_back("Mcp-Session-Id", session);
  return headers;
}

inline Headers json_post(const std::string& session = {}) {
  return post_headers("application/json", session);
}

inline Headers stream_post(const std::string& session = {}) {
  return post_headers("application/json, text/event-stream", session);
}

// The agent's messages of tests/support/mcp_messages.h, as the text an HTTP body carries.
inline std::string request_text(int id, const std::string& method) {
  return zorl::testing::request(id, method).dump();
}

inline std::string initialize_text(int id = 1) {
  return zorl::testing::initialize_request(id).dump();
}

inline const std::string kInitialized = zorl::testing::initialized_notification().dump();

inline std::string wallet_list_call(int id) {
  return zorl::testing::tool_call(id, "wallet_list").dump();
}

// A reply the TUI gives to wallet_list: one wallet.
inline const std::string kOneWallet =
    R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":"main",)"
    R"("address":"addr","network":"mainnet","balance":"1.5"}]})";

// A reply line the TUI gives to wallet_list: one wallet named `name`, which may be as
// long as a test needs the answer to be.
inline std::string one_wallet_named(const std::string& name) {
  return R"({"type":"wallet_list","request_id":"r","wallets":[{"id":"ab12","name":")" + name +
         R"(","address":"addr","network":"mainnet","balance":"1.5"}]})"
         "\n";
}

// Initializes a session and completes its handshake; returns its id.
inline std::string open_session(unsigned short port) {
  HttpConnection connection(port);
  Reply answer = connection.exchange("POST", kMcp, json_post(), initialize_text());
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_FALSE(answer.session_id.empty());
  Reply accepted = connection.exchange("POST", kMcp, json_post(answer.session_id), kInitialized);
  EXPECT_EQ(accepted.status, 202) << accepted.body;
  return answer.session_id;
}

// The data of every event in an event-stream body, parsed.
inline std::vector<nlohmann::json> event_messages(const std::string& body) {
  std::vector<nlohmann::json> messages;
  std::size_t at = 0;
  while ((at = body.find("data: ", at)) != std::string::npos) {
    std::size_t end = body.find('\n', at);
    messages.push_back(nlohmann::json::parse(body.substr(at + 6, end - at - 6)));
    at = end;
  }
  return messages;
}

// The id of the first event of an event-stream body; empty when none has one.
inline std::string first_event_id(const std::string& body) {
  auto at = body.find("id: ");
  if (at == std::string::npos) return {};
  return body.substr(at + 4, body.find('\n', at) - at - 4);
}

// The text of a successful tool call answer.
inline std::string tool_text(const nlohmann::json& answer) {
  return answer.at("result").at("content").at(0).at("text").get<std::string>();
}

}  // namespace zorl::http::testing
