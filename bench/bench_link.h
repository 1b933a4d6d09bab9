#pragma once
// What the serving benchmarks share: the binary they measure and the one call they make.

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace zorl::bench {

// The wallet_balance call the benchmarks make, and the fake TUI's answer to it.
inline const nlohmann::json kArguments = {{"wallet", "main"}};
inline const std::string kReply =
    R"({"type":"wallet_balance","request_id":"r","sol_balance":"1.5","tokens":[]})"
    "\n";

// The program that the environment variable names, else the one built beside the
// benchmark: to measure an earlier build, or a program under a profiler.
inline const char* program_from(const char* variable, const char* built) {
  const char* other = std::getenv(variable);
  return other != nullptr && *other != '\0' ? other : built;
}

// ZORL_BENCH_LINK names another zorl-link binary to measure.
inline const char* link_binary() {
  return program_from("ZORL_BENCH_LINK", zorl::testing::ZORL_LINK_BIN_PATH);
}

// CPU time the process has used so far, all threads, in nanoseconds.
inline double cpu_ns(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  if (DIR* dir = ::opendir(tasks.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      if (stat >> ns) total += ns;
    }
    ::closedir(dir);
  }
  return total;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace zorl::bench
