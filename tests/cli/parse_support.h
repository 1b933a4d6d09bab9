#pragma once
// Shared by the command-line tests: running the parser without a process, and golden files.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/cli/command_line.h"

namespace zorl::cli::testing {

inline ParseOutcome parse(const std::vector<std::string>& args,
                          std::optional<std::string> socket_path_env = std::nullopt) {
  return parse_command_line(args, Environment{std::move(socket_path_env)});
}

inline std::string read_golden(const std::string& name) {
  std::ifstream file(std::string(ZORL_TEST_DATA) + "/cli/golden/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing golden file " << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
  return out;
}

}  // namespace zorl::cli::testing
