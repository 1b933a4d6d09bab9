/*
 * Derives the process-wide cap on waiting tool calls from the descriptor soft limit, or the fixed
 * maximum when that limit is unreadable or unlimited.
 */
#include "link/mcp/call_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace zorl::mcp {

std::size_t waiting_call_limit(std::uint64_t descriptors) {
  // For example 1,024 gives 256, 2 gives 1, and a million gives 10,000.
  return std::clamp<std::uint64_t>(descriptors / 4, 1, kMostWaitingCalls);
}

std::size_t waiting_call_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMostWaitingCalls;
  }
  return waiting_call_limit(limit.rlim_cur);
}

}  // namespace zorl::mcp
