#pragma once
// Runs the real zorl-link binary to completion with chosen arguments, environment and
// standard input, and collects what it wrote and how it ended.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorl::testing {

extern const char* const ZORL_LINK_BIN_PATH;

struct Finished {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, if any
};

struct Launch {
  std::vector<std::string> args{};
  std::string program = ZORL_LINK_BIN_PATH;  // another program, found on PATH when relative
  // Set (name, value) or remove (name, nullopt) variables of this process's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};
  std::string input{};                       // written to standard input, which is then closed
  bool close_stdout = false;                 // start with standard output closed
  std::optional<std::string> stdout_path{};  // send standard output to this file instead
  std::chrono::seconds timeout{30};          // killed after this long (a hung test, not a result)
};

Finished run_binary(const Launch& launch);

// This process's environment with the variables of `changes` set (or, for nullopt,
// removed), as "NAME=value" entries for a child.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

}  // namespace zorl::testing
