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

namespace zorl::http {

class StreamableSession;

class SessionTable {
 public:
  // False once the table has been closed: the caller must end the session itself.
  bool insert(std::shared_ptr<StreamableSession> session);
  std::shared_ptr<StreamableSession> find(std::string_view id) const;
  // Removes and returns the session; null when there is none by that name.
  std::shared_ptr<StreamableSession> remove(std::string_view id);
  // Refuses new sessions from now on and hands back those it held, for the caller to end.
  std::vector<std::shared_ptr<StreamableSession>> close();

 private:
  mutable std::shared_mutex mutex_;
  bool closed_ = false;
  // Looked up by the header's text as it is, without making a string of it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, std::shared_ptr<StreamableSession>, NameHash, std::equal_to<>>
      sessions_;
};

}  // namespace zorl::http
