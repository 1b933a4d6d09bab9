#pragma once
// A bound that many holders fill together (the seats of waiting calls, the bytes of kept
// answers, connections), and each holder's share of it: a holder may take a unit only while
// it holds fewer than remain free, and an amount at once only when each of its units would
// fit, taken one by one. So one holder alone takes at most half of the bound, a second at
// most half of what the first left, and so on; the bound is full only when some log2 of it
// plus one holders each hold their part. A client that asks for more than its share finds
// its own requests refused while every other holder still gets room, without a fixed share
// per holder that would refuse a lone client most of the bound, or a count of holders that
// a client could raise by becoming more of them.
//
// It only counts: whoever uses it decides what a holder is, what a unit costs, and what a
// holder past its share is told. Not thread-safe: each user keeps it under its own lock, or
// on one loop.

#include <cassert>
#include <cstddef>
#include <functional>
#include <unordered_map>

namespace zorl::runtime {

// Whether a holder that holds `mine` of a bound that all holders fill to `total` may take
// `amount` more: taken one by one, each unit finds its holder holding fewer than remain
// free (the last one is the test: mine + amount - 1 < bound - total - (amount - 1)).
constexpr bool within_share(std::size_t mine, std::size_t amount, std::size_t total,
                            std::size_t bound) {
  if (total > bound || mine > total) return false;
  if (amount == 0) return true;
  const std::size_t free = bound - total;
  return amount <= free && mine < free && amount - 1 <= (free - mine - 1) / 2;
}

template <typename Holder, typename Hash = std::hash<Holder>>
class SharedBound {
 public:
  explicit SharedBound(std::size_t bound) : bound_(bound) {}

  // Whether `holder` may take `amount` more within its share. `kept` is room at the top of
  // the bound that this holder may not take, kept for others (loopback clients among
  // connections): the holder's share is then one of the bound less that room.
  bool fits(const Holder& holder, std::size_t amount, std::size_t kept = 0) const {
    return kept <= bound_ && within_share(held(holder), amount, total_, bound_ - kept);
  }
  // Takes `amount` for `holder` when it fits, and says whether it did.
  bool take(const Holder& holder, std::size_t amount, std::size_t kept = 0) {
    if (!fits(holder, amount, kept)) return false;
    count(holder, amount);
    return true;
  }
  // Counts `amount` for `holder` whether or not it fits: for a bound whose user lets a
  // holder past its share while the bound has room, and makes that holder the first to
  // give way when another needs it.
  void take_past_share(const Holder& holder, std::size_t amount) { count(holder, amount); }
  // `holder` gives `amount` back; a holder that holds nothing is forgotten.
  void give_back(const Holder& holder, std::size_t amount) {
    if (amount == 0) return;
    auto found = held_.find(holder);
    assert(found != held_.end() && found->second >= amount && total_ >= amount);
    found->second -= amount;
    total_ -= amount;
    if (found->second == 0) held_.erase(found);
  }

  std::size_t held(const Holder& holder) const {
    auto found = held_.find(holder);
    return found == held_.end() ? 0 : found->second;
  }
  std::size_t total() const { return total_; }
  std::size_t bound() const { return bound_; }
  // How many holders hold something.
  std::size_t holders() const { return held_.size(); }

 private:
  void count(const Holder& holder, std::size_t amount) {
    if (amount == 0) return;
    held_[holder] += amount;
    total_ += amount;
  }

  const std::size_t bound_;
  std::size_t total_ = 0;
  std::unordered_map<Holder, std::size_t, Hash> held_;  // none for a holder holding nothing
};

}  // namespace zorl::runtime
