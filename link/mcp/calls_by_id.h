#pragma once
// The tool calls still pending in one session, found by their JSON-RPC id. A cancellation
// names an id and reaches every call that has it: nothing stops a client from sending
// many calls with one id. Each call is also found alone, by its own serial, so that
// taking one out costs the same however many others share its id; a walk over the calls
// of an id at each finish would let a client that sends thousands of calls with one id
// make its session's loop spend its time there, quadratic in the calls, while every
// other call on that loop waits.

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zorl::mcp {

// Most ids have one call, so that one is kept in the id's own entry, and a table of the
// others is made only for an id that has more: a call then costs one entry, as in a plain
// table by id.
template <typename Key, typename Serial, typename KeyHash = std::hash<Key>,
          typename SerialHash = std::hash<Serial>>
class CallsById {
 public:
  void add(const Key& id, Serial serial) {
    auto [found, made] = by_id_.try_emplace(id, serial);
    if (made) return;
    Calls& calls = found->second;
    if (!calls.more) calls.more = std::make_unique<Others>();
    calls.more->insert(std::move(serial));
  }

  // Takes out the call `serial`, added under `id`; an id left with no call is forgotten.
  void remove(const Key& id, const Serial& serial) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return;
    Calls& calls = found->second;
    const bool others = calls.more && !calls.more->empty();
    if (calls.first == serial) {
      if (!others) {
        by_id_.erase(found);
        return;
      }
      // Any of the others takes its place: the order of an id's calls is no matter.
      auto next = calls.more->begin();
      calls.first = *next;
      calls.more->erase(next);
    } else if (others) {
      calls.more->erase(serial);
    }
  }

  // Calls `visit` with the serial of each call added under `id`, in no particular order.
  // `visit` must not add or remove calls.
  template <typename Visit>
  void each(const Key& id, Visit&& visit) const {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return;
    visit(found->second.first);
    if (found->second.more) {
      for (const Serial& serial : *found->second.more) visit(serial);
    }
  }

  bool empty() const { return by_id_.empty(); }

 private:
  using Others = std::unordered_set<Serial, SerialHash>;
  struct Calls {
    explicit Calls(Serial first) : first(std::move(first)) {}
    Serial first;                  // one call of the id
    std::unique_ptr<Others> more;  // the id's other calls, once it has had more than one
  };
  std::unordered_map<Key, Calls, KeyHash> by_id_;
};

}  // namespace zorl::mcp
