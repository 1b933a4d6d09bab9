/*
 * Keeps the live sessions by name under one shared mutex: lookups take it shared, while insert,
 * remove and close take it whole. At the limit, insert displaces the unattended session that
 * left_longest picks and hands it back for the caller to end. Once close has run, every insert is
 * refused.
 */
#include "link/http/session_table.h"

#include <mutex>
#include <utility>

namespace zorl::http {

SessionTable::Admission SessionTable::insert(std::shared_ptr<StreamableSession> session) {
  std::unique_lock lock(mutex_);
  // Closed is checked first, so a closed table refuses even when it has room.
  if (closed_) return {Insert::Closed, nullptr};
  std::shared_ptr<StreamableSession> displaced;
  if (sessions_.size() >= limit_) {
    // Nothing can bring a present client to a session meanwhile: a request finds it under
    // the lock held here, and a call starts, or a stream is resumed, only within a request.
    auto left = left_longest();
    if (left == sessions_.end()) return {Insert::Full, nullptr};
    // extract unlinks the entry without destroying the session, so the caller becomes its owner
    // and ends it outside this lock.
    displaced = std::move(sessions_.extract(left).mapped());
  }
  std::string id = session->id();
  sessions_.emplace(std::move(id), std::move(session));
  return {Insert::Done, std::move(displaced)};
}

bool SessionTable::admits() const {
  std::shared_lock lock(mutex_);
  // At the limit, this matches left_longest: any unattended session can be displaced.
  if (sessions_.size() < limit_) return true;
  for (const auto& [id, session] : sessions_) {
    if (session->use().unattended()) return true;
  }
  return false;
}

SessionTable::Sessions::const_iterator SessionTable::left_longest() const {
  // Idle ones first, then the earliest left.
  auto longest = sessions_.end();
  bool longest_idle = false;
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const SessionUse& use = it->second->use();
    // A session that a present client holds is never chosen.
    if (!use.unattended()) continue;
    const bool idle = use.idle();
    // Example: with a non-idle session left at time 2 as the pick so far, an idle one left at 5
    // replaces it, because idle outranks age; with two idle ones, the one left at 2 wins.
    if (longest == sessions_.end() || (idle && !longest_idle) ||
        (idle == longest_idle &&
         use.unattended_since() < longest->second->use().unattended_since())) {
      longest = it;
      longest_idle = idle;
    }
  }
  return longest;
}

BusySession SessionTable::find(std::string_view id) const {
  std::shared_lock lock(mutex_);
  auto found = sessions_.find(id);
  // The BusySession is built while the shared lock is held, so the session counts as present
  // before an insert can weigh it for displacement.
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
  // Each session is moved out first, so the caller owns them all once clear empties the map.
  for (auto& [id, session] : sessions_) sessions.push_back(std::move(session));
  sessions_.clear();
  return sessions;
}

}  // namespace zorl::http
