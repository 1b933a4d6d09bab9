#include "link/runtime/call_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

namespace zorl::runtime {

namespace {

// The descriptors this process holds now that take room under the open-file `limit`:
// those numbered below it (one inherited with a higher number takes none); none when /proc
// cannot tell. Listing them takes a descriptor of its own, which a process that holds
// every number below its limit cannot open: that failure is the count.
std::uint64_t held_descriptors(std::uint64_t limit) {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return errno == EMFILE && limit != RLIM_INFINITY ? limit : 0;
  const int own = ::dirfd(listing);
  std::uint64_t count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size()) continue;  // "." and ".."
    if (number < limit && number != static_cast<std::uint64_t>(own)) ++count;
  }
  ::closedir(listing);
  return count;
}

}  // namespace

CallBound::CallBound(std::uint64_t limit, std::uint64_t held)
    : limit(limit),
      held(held),
      needed(held + kRoomForOneCall),
      calls(
          std::clamp<std::uint64_t>((limit > held ? limit - held : 0) / 4, 1, kMostWaitingCalls)) {}

CallBound waiting_call_bound() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    const std::uint64_t held = held_descriptors(RLIM_INFINITY);
    return CallBound(held + 4 * kMostWaitingCalls, held);
  }
  return CallBound(limit.rlim_cur, held_descriptors(limit.rlim_cur));
}

std::size_t waiting_call_limit() { return waiting_call_bound().calls; }

std::string cramped_text(const CallBound& bound, std::string_view beside) {
  std::string text = "The open-file limit of " + std::to_string(bound.limit) +
                     " leaves no room for a tool call waiting for the TUI";
  if (!beside.empty()) text += " beside " + std::string(beside);
  return text + ": it needs to be at least " + std::to_string(bound.needed);
}

}  // namespace zorl::runtime
