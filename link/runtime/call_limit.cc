/*
 * Works out how many tool calls may wait for the TUI at once, from the open-file limit and the
 * descriptors counted in /proc/self/fd, and words the warning for a limit too small to leave room
 * for one.
 */
#include "link/runtime/call_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace zorl::runtime {

namespace {

// The descriptors this process holds now; none when /proc cannot tell.
std::uint64_t held_descriptors() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return 0;
  std::uint64_t count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    // Skips the "." and ".." entries, which are not descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  // The listing held one of its own.
  return count > 0 ? count - 1 : 0;
}

}  // namespace

// At a limit of 1,024 with 32 held: (1024 − 32) / 4 = 248 calls, needed 36; held at or past the
// limit gives 0, raised to 1.
CallBound::CallBound(std::uint64_t limit, std::uint64_t held)
    : limit(limit),
      held(held),
      needed(held + kRoomForOneCall),
      calls(
          std::clamp<std::uint64_t>((limit > held ? limit - held : 0) / 4, 1, kMostWaitingCalls)) {}

CallBound waiting_call_bound() {
  rlimit limit{};
  const std::uint64_t held = held_descriptors();
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    // With no limit to read, or an unlimited one, a limit is made whose quarter of what is left is
    // exactly kMostWaitingCalls.
    return CallBound(held + 4 * kMostWaitingCalls, held);
  }
  return CallBound(limit.rlim_cur, held);
}

std::size_t waiting_call_limit() { return waiting_call_bound().calls; }

std::string cramped_text(const CallBound& bound, std::string_view beside) {
  std::string text = "The open-file limit of " + std::to_string(bound.limit) +
                     " leaves no room for a tool call waiting for the TUI";
  if (!beside.empty()) text += " beside " + std::string(beside);
  return text + ": it needs to be at least " + std::to_string(bound.needed);
}

}  // namespace zorl::runtime
