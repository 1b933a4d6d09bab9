#pragma once
// What a fuzz target does when a property fails: tell why, then abort, so libFuzzer keeps
// the input that showed it.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorl::fuzz {

inline void check(bool condition, const std::string& why = "") {
  if (condition) return;
  if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

}  // namespace zorl::fuzz
