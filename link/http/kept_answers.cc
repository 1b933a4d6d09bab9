#include "link/http/kept_answers.h"

#include <utility>
#include <vector>

#include "link/runtime/loop_handover.h"
#include "link/runtime/memory_release.h"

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

std::shared_ptr<KeptAnswers> KeptAnswers::make(boost::asio::io_context& loop,
                                               std::shared_ptr<KeptAnswerBudget> budget,
                                               std::chrono::milliseconds wait) {
  return std::shared_ptr<KeptAnswers>(new KeptAnswers(loop, std::move(budget), wait));
}

KeptAnswers::KeptAnswers(boost::asio::io_context& loop, std::shared_ptr<KeptAnswerBudget> budget,
                         std::chrono::milliseconds wait)
    : loop_(loop), budget_(std::move(budget)), wait_(wait), expiry_(loop) {}

KeptAnswers::~KeptAnswers() {
  for (const auto& [ticket, kept] : kept_) budget_->release(ticket);
}

void KeptAnswers::hold(std::uint64_t number, std::string answer) {
  release(number);
  answer.shrink_to_fit();
  const std::size_t bytes = answer.capacity() + kKeptAnswerOverhead;
  std::weak_ptr<KeptAnswers> self = weak_from_this();
  // Dropped for the budget from whichever loop went over it: the kept answers are touched
  // on their loop only, and never inside this call.
  auto drop = [self](std::uint64_t ticket) {
    if (auto kept = self.lock()) {
      boost::asio::io_context& loop = kept->loop_;
      runtime::post_to(loop, [kept = std::move(kept), ticket] { kept->drop(ticket); });
    }
  };
  std::uint64_t ticket = budget_->add(bytes, std::move(drop));
  answers_.insert_or_assign(number, std::move(answer));
  kept_.emplace(ticket, Kept{number, Clock::now() + wait_});
  tickets_.insert_or_assign(number, ticket);
  arm_expiry();
  budget_->kept();
}

const std::string* KeptAnswers::find(std::uint64_t number) const {
  auto found = answers_.find(number);
  return found == answers_.end() ? nullptr : &found->second;
}

void KeptAnswers::clear() {
  for (const auto& [ticket, kept] : std::exchange(kept_, {})) budget_->release(ticket);
  std::size_t freed = 0;
  for (const auto& [number, answer] : answers_) freed += answer.capacity();
  answers_.clear();
  runtime::note_released(freed);
  tickets_.clear();
  expiry_.cancel();
}

void KeptAnswers::drop(std::uint64_t ticket) {
  auto found = kept_.find(ticket);
  if (found == kept_.end()) return;
  const std::uint64_t number = found->second.stream;
  kept_.erase(found);
  tickets_.erase(number);
  auto answer = answers_.find(number);
  std::size_t freed = 0;
  if (answer != answers_.end()) {
    freed = answer->second.capacity();
    answers_.erase(answer);
  }
  budget_->release(ticket);
  // An answer dropped among others still kept leaves a hole in the heap that the
  // allocator keeps; its pages must go back, or the budget would bound the answers and
  // not the process (which grew a fifth beyond it under a flood of dropped streams).
  runtime::note_released(freed);
}

void KeptAnswers::release(std::uint64_t number) {
  auto found = tickets_.find(number);
  if (found == tickets_.end()) return;
  budget_->release(found->second);
  kept_.erase(found->second);
  tickets_.erase(found);
}

void KeptAnswers::arm_expiry() {
  if (expiry_armed_ || kept_.empty()) return;
  expiry_armed_ = true;
  expiry_.expires_at(kept_.begin()->second.until);
  std::weak_ptr<KeptAnswers> self = weak_from_this();
  expiry_.async_wait([self](boost::system::error_code ec) {
    auto kept = self.lock();
    if (!kept) return;
    kept->expiry_armed_ = false;
    if (ec) return;
    const auto now = Clock::now();
    while (!kept->kept_.empty() && kept->kept_.begin()->second.until <= now) {
      kept->drop(kept->kept_.begin()->first);
    }
    kept->arm_expiry();
  });
}

}  // namespace zorl::http
