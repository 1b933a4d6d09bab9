#pragma once
// The live MCP sessions of the HTTP server, by name. Shared by every connection, on every
// loop: a lookup takes a shared lock, and only opening and ending a session take it whole.

#include <cstddef>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "link/http/streamable_session.h"

namespace zorl::http {

// How many sessions may be live at once. A session has no idle limit (a client may come
// back to it after any pause), so only a count bounds what idle sessions hold: some
// kilobytes each, a few tens of megabytes at this cap, far more sessions than agents.
// A full table makes room by closing a session no present client holds: the one idle
// longest, else, among those that only run calls whose clients have gone, the one left
// longest (its calls end with it). Sessions left behind, opened by the thousand or each
// given a call and abandoned, cannot lock out those still to come.
inline constexpr std::size_t kSessionLimit = 10'000;

class SessionTable {
 public:
  explicit SessionTable(std::size_t limit = kSessionLimit) : limit_(limit) {}

  enum class Insert {
    Done,
    Closed,  // the table has been closed
    Full,    // it holds its limit of sessions, each held by a present client
  };
  struct Admission {
    Insert result;
    // The session closed to make room: out of the table, for the caller to end.
    std::shared_ptr<StreamableSession> displaced;
  };
  // Anything but Done leaves the session out: the caller must end it itself.
  Admission insert(std::shared_ptr<StreamableSession> session);
  // False while a new session would be refused for the limit.
  bool admits() const;
  // The session by that name, held busy; empty when there is none.
  BusySession find(std::string_view id) const;
  // Removes and returns the session; null when there is none by that name.
  std::shared_ptr<StreamableSession> remove(std::string_view id);
  // Refuses new sessions from now on and hands back those it held, for the caller to end.
  std::vector<std::shared_ptr<StreamableSession>> close();

 private:
  mutable std::shared_mutex mutex_;
  const std::size_t limit_;
  bool closed_ = false;
  // Looked up by the header's text as it is, without making a string of it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  using Sessions = std::unordered_map<std::string, std::shared_ptr<StreamableSession>, NameHash,
                                      std::equal_to<>>;
  // The session to close for room: the one idle longest, else the one no present client
  // has held for longest; end() when a present client holds each. Under the lock.
  Sessions::const_iterator left_longest() const;

  Sessions sessions_;
};

}  // namespace zorl::http
