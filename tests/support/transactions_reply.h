#pragma once
// A TUI reply as long as a test needs: a wallet_transactions reply of at least `bytes`,
// records of a long history.

#include <cstddef>
#include <string>

namespace zorl::testing {

inline std::string transactions_reply(std::size_t bytes) {
  std::string reply = R"({"type":"wallet_transactions","request_id":"r","transactions":[)";
  std::size_t records = 0;
  while (reply.size() < bytes) {
    if (records++ > 0) reply += ',';
    reply += R"({"signature":")" + std::string(88, 's') + R"(","timestamp":1700000000,)" +
             R"("direction":"received","amount":"2.5","counterparty":")" + std::string(44, 'c') +
             R"(","token_mint":null,"token_symbol":null,"success":true})";
  }
  return reply + R"(],"total_count":)" + std::to_string(records) + "}\n";
}

}  // namespace zorl::testing
