#include "link/http/kept_answers.h"

#include <utility>

#include "link/runtime/memory_release.h"

namespace zorl::http {

namespace {

// A kept event's text, which says how much it frees when its last holder lets it go.
struct KeptText {
  std::string text;
  ~KeptText() { runtime::note_released(text.capacity()); }
};

}  // namespace

KeptEvent keep_event(std::string framed) {
  framed.shrink_to_fit();
  auto kept = std::make_shared<const KeptText>(KeptText{std::move(framed)});
  return KeptEvent(kept, &kept->text);
}

void KeptAnswerBudget::hold(Holder holder, std::uint64_t number, KeptEvent event,
                            Clock::time_point until, std::weak_ptr<OutcomeHandoff> resumer) {
  // What leaves is let go after the lock: its bytes may be many, and the last of them
  // may give memory back.
  std::vector<KeptEvent> freed;
  const std::size_t bytes = event->capacity() + kKeptAnswerOverhead;
  bool kept_in_room = false;  // kept in the room of answers dropped for it
  {
    std::lock_guard lock(mutex_);
    Kept& kept = sessions_[holder];
    // Stream numbers grow, so a new answer's comes after every one kept: only a number up
    // to the last is looked for, not each answer's in a tree of thousands.
    if (!kept.answers.empty() && number <= kept.answers.rbegin()->first &&
        kept.answers.count(number) != 0) {
      drop(holder, kept, number, false, freed);
    }
    // Past its share, a session gives up its own oldest answers first.
    while (!shares_.fits(holder, bytes) && !kept.tickets.empty()) {
      drop(holder, kept, kept.tickets.begin()->second, true, freed);
    }
    // Within it, or holding nothing more, it is kept while the budget has room; another's
    // answers make room only while that one holds more than its share.
    while (shares_.total() + bytes > shares_.bound() && drop_from_largest(freed)) {
    }
    if (shares_.total() + bytes > shares_.bound()) {
      kept.dropped.push_back(number);
      if (kept.dropped.size() > kDroppedStreamsRemembered) kept.dropped.pop_front();
      freed.push_back(std::move(event));
    } else {
      kept_in_room = !freed.empty();
      const std::uint64_t ticket = next_ticket_++;
      shares_.take_past_share(holder, bytes);
      kept.tickets.emplace_hint(kept.tickets.end(), ticket, number);
      kept.answers.emplace_hint(kept.answers.end(), number,
                                Entry{ticket, bytes, until, std::move(event), std::move(resumer)});
    }
  }
  freed.clear();
  // Once the budget is full, each answer kept takes the room of those dropped for it: the
  // memory they let go is in use again, and giving it back would only fault it in anew.
  if (kept_in_room) runtime::note_retaken(bytes);
}

KeptAnswerBudget::Found KeptAnswerBudget::find(Holder holder, std::uint64_t number,
                                               std::weak_ptr<OutcomeHandoff> resumer) {
  std::lock_guard lock(mutex_);
  auto session = sessions_.find(holder);
  if (session == sessions_.end()) return {};
  Kept& kept = session->second;
  auto found = kept.answers.find(number);
  if (found == kept.answers.end()) {
    for (std::uint64_t dropped : kept.dropped) {
      if (dropped == number) return {nullptr, true, nullptr};
    }
    return {};
  }
  Entry& entry = found->second;
  return {entry.event, false, std::exchange(entry.resumer, std::move(resumer)).lock()};
}

std::optional<KeptAnswerBudget::Clock::time_point> KeptAnswerBudget::expire(Holder holder,
                                                                            Clock::time_point now) {
  std::vector<KeptEvent> freed;
  std::lock_guard lock(mutex_);
  auto session = sessions_.find(holder);
  if (session == sessions_.end()) return std::nullopt;
  Kept& kept = session->second;
  // Every answer of a session waits as long, so the oldest runs out first.
  while (!kept.tickets.empty()) {
    const Entry& oldest = kept.answers.at(kept.tickets.begin()->second);
    if (oldest.until > now) return oldest.until;
    drop(holder, kept, kept.tickets.begin()->second, false, freed);
  }
  if (kept.dropped.empty()) sessions_.erase(session);
  return std::nullopt;
}

void KeptAnswerBudget::clear(Holder holder) {
  std::vector<KeptEvent> freed;
  std::lock_guard lock(mutex_);
  auto session = sessions_.find(holder);
  if (session == sessions_.end()) return;
  for (auto& [number, entry] : session->second.answers) {
    shares_.give_back(holder, entry.bytes);
    freed.push_back(std::move(entry.event));
  }
  sessions_.erase(session);
}

void KeptAnswerBudget::drop(Holder holder, Kept& kept, std::uint64_t number, bool for_room,
                            std::vector<KeptEvent>& freed) {
  // Most often the oldest goes, first in both tables: it is taken there without a walk.
  auto found =
      kept.answers.begin()->first == number ? kept.answers.begin() : kept.answers.find(number);
  Entry& entry = found->second;
  shares_.give_back(holder, entry.bytes);
  if (kept.tickets.begin()->first == entry.ticket) {
    kept.tickets.erase(kept.tickets.begin());
  } else {
    kept.tickets.erase(entry.ticket);
  }
  freed.push_back(std::move(entry.event));
  kept.answers.erase(found);
  if (for_room) {
    kept.dropped.push_back(number);
    if (kept.dropped.size() > kDroppedStreamsRemembered) kept.dropped.pop_front();
  }
}

bool KeptAnswerBudget::drop_from_largest(std::vector<KeptEvent>& freed) {
  // Between sessions holding as much, the one whose oldest answer is older.
  Holder largest = nullptr;
  std::size_t most = 0;
  std::uint64_t oldest = 0;
  for (const auto& [holder, kept] : sessions_) {
    if (kept.tickets.empty()) continue;
    const std::size_t held = shares_.held(holder);
    const std::uint64_t first = kept.tickets.begin()->first;
    if (held > most || (held == most && first < oldest)) {
      largest = holder;
      most = held;
      oldest = first;
    }
  }
  // A session holding no more than remains free is within its share: it keeps what it
  // holds, and the newer answer is the one that does not fit.
  const std::size_t free = shares_.bound() - shares_.total();
  if (largest == nullptr || most <= free) return false;
  Kept& kept = sessions_.at(largest);
  drop(largest, kept, kept.tickets.begin()->second, true, freed);
  return true;
}

std::shared_ptr<KeptAnswers> KeptAnswers::make(boost::asio::io_context& loop,
                                               std::shared_ptr<KeptAnswerBudget> budget,
                                               std::chrono::milliseconds wait) {
  return std::shared_ptr<KeptAnswers>(new KeptAnswers(loop, std::move(budget), wait));
}

KeptAnswers::KeptAnswers(boost::asio::io_context& loop, std::shared_ptr<KeptAnswerBudget> budget,
                         std::chrono::milliseconds wait)
    : budget_(std::move(budget)), wait_(wait), expiry_(loop) {}

KeptAnswers::~KeptAnswers() { budget_->clear(this); }

void KeptAnswers::hold(std::uint64_t number, KeptEvent event,
                       std::weak_ptr<OutcomeHandoff> resumer) {
  const auto until = Clock::now() + wait_;
  budget_->hold(this, number, std::move(event), until, std::move(resumer));
  arm_expiry(until);
  budget_->kept();
}

KeptAnswerBudget::Found KeptAnswers::find(std::uint64_t number,
                                          std::weak_ptr<OutcomeHandoff> resumer) {
  return budget_->find(this, number, std::move(resumer));
}

void KeptAnswers::clear() {
  budget_->clear(this);
  expiry_.cancel();
}

void KeptAnswers::arm_expiry(Clock::time_point at) {
  if (expiry_armed_) return;
  expiry_armed_ = true;
  expiry_.expires_at(at);
  std::weak_ptr<KeptAnswers> self = weak_from_this();
  expiry_.async_wait([self](boost::system::error_code ec) {
    auto kept = self.lock();
    if (!kept) return;
    kept->expiry_armed_ = false;
    if (ec) return;
    if (auto next = kept->budget_->expire(kept.get(), Clock::now())) kept->arm_expiry(*next);
  });
}

}  // namespace zorl::http
