#include "link/http/session_table.h"

#include <mutex>
#include <utility>

namespace zorl::http {

SessionTable::Admission SessionTable::insert(std::shared_ptr<StreamableSession> session) {
  std::unique_lock lock(mutex_);
  if (closed_) return {Insert::Closed, nullptr};
  std::shared_ptr<StreamableSession> displaced;
  if (sessions_.size() >= limit_) {
    // Nothing can make an idle session busy meanwhile: a request finds it under the lock
    // held here, and a call starts only within a request.
    auto idle = idle_longest();
    if (idle == sessions_.end()) return {Insert::Full, nullptr};
    displaced = std::move(sessions_.extract(idle).mapped());
  }
  std::string id = session->id();
  sessions_.emplace(std::move(id), std::move(session));
  return {Insert::Done, std::move(displaced)};
}

bool SessionTable::admits() const {
  std::shared_lock lock(mutex_);
  if (sessions_.size() < limit_) return true;
  for (const auto& [id, session] : sessions_) {
    if (session->idle()) return true;
  }
  return false;
}

SessionTable::Sessions::const_iterator SessionTable::idle_longest() const {
  auto longest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (!it->second->idle()) continue;
    if (longest == sessions_.end() || it->second->idle_since() < longest->second->idle_since()) {
      longest = it;
    }
  }
  return longest;
}

BusySession SessionTable::find(std::string_view id) const {
  std::shared_lock lock(mutex_);
  auto found = sessions_.find(id);
  return found == sessions_.end() ? BusySession() : BusySession(found->second);
}

std::shared_ptr<StreamableSession> SessionTable::remove(std::string_view id) {
  std::unique_lock lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  auto session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

std::vector<std::shared_ptr<StreamableSession>> SessionTable::close() {
  std::vector<std::shared_ptr<StreamableSession>> sessions;
  std::unique_lock lock(mutex_);
  closed_ = true;
  for (auto& [id, session] : sessions_) sessions.push_back(std::move(session));
  sessions_.clear();
  return sessions;
}

}  // namespace zorl::http
