#include "link/http/session_table.h"

#include <mutex>
#include <utility>

#include "link/http/streamable_session.h"

namespace zorl::http {

SessionTable::Insert SessionTable::insert(std::shared_ptr<StreamableSession> session) {
  std::unique_lock lock(mutex_);
  if (closed_) return Insert::Closed;
  if (sessions_.size() >= limit_) return Insert::Full;
  std::string id = session->id();
  sessions_.emplace(std::move(id), std::move(session));
  return Insert::Done;
}

bool SessionTable::full() const {
  std::shared_lock lock(mutex_);
  return sessions_.size() >= limit_;
}

std::shared_ptr<StreamableSession> SessionTable::find(std::string_view id) const {
  std::shared_lock lock(mutex_);
  auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second;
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
