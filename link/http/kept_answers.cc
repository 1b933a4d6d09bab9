#include "link/http/kept_answers.h"

#include <utility>
#include <vector>

namespace zorl::http {

std::uint64_t KeptAnswerBudget::add(std::size_t bytes, Drop drop) {
  std::vector<std::pair<std::uint64_t, Drop>> dropped;
  std::uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = next_ticket_++;
    entries_.emplace(ticket, Entry{bytes, std::move(drop)});
    total_ += bytes;
    while (total_ > limit_ && !entries_.empty()) {
      auto oldest = entries_.begin();
      total_ -= oldest->second.bytes;
      dropped.emplace_back(oldest->first, std::move(oldest->second.drop));
      entries_.erase(oldest);
    }
  }
  for (auto& [number, go] : dropped) go(number);
  return ticket;
}

void KeptAnswerBudget::release(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(ticket);
  if (found == entries_.end()) return;
  total_ -= found->second.bytes;
  entries_.erase(found);
}

}  // namespace zorl::http
