#pragma once
// What the serving benchmarks share: the binary they measure and the one call they make.

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace zorl::bench {

// The wallet_balance call the benchmarks make, and the fake TUI's answer to it.
inline const nlohmann::json kArguments = {{"wallet", "main"}};
inline const std::string kReply =
    R"({"type":"wallet_balance","request_id":"r","sol_balance":"1.5","tokens":[]})"
    "\n";

// ZORL_BENCH_LINK names another zorl-link binary to measure (an earlier build, say)
// instead of the one built beside the benchmark.
inline const char* link_binary() {
  const char* other = std::getenv("ZORL_BENCH_LINK");
  return other != nullptr && *other != '\0' ? other : zorl::testing::ZORL_LINK_BIN_PATH;
}

}  // namespace zorl::bench
