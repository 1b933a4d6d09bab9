#pragma once
// What a fuzz target does when a property fails: tell why, then abort, so libFuzzer keeps
// the input that showed it.

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorl::fuzz {

inline void check(bool condition, const std::string& why = "") {
  if (condition) return;
  if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

// The same, for a reason that costs something to write (whole replies): `why` is called
// only when the property fails, so passing inputs pay nothing for it.
template <std::invocable Why>
void check(bool condition, Why&& why) {
  if (condition) return;
  check(false, std::string(why()));
}

}  // namespace zorl::fuzz
