#pragma once
// The tool calls still pending in one session, found by their JSON-RPC id. A cancellation
// names an id and reaches every call that has it: nothing stops a client from sending
// many calls with one id. Each call is also found alone, by its own serial, so that
// taking one out costs the same however many others share its id; a walk over the calls
// of an id at each finish would let a client that sends thousands of calls with one id
// make its session's loop spend its time there, quadratic in the calls, while every
// other call on that loop waits.

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace zorl::mcp {

template <typename Key, typename Serial, typename KeyHash = std::hash<Key>,
          typename SerialHash = std::hash<Serial>>
class CallsById {
 public:
  void add(const Key& id, Serial serial) { by_id_[id].insert(serial); }

  // Takes out the call `serial`, added under `id`; an id left with no call is forgotten.
  void remove(const Key& id, Serial serial) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return;
    found->second.erase(serial);
    if (found->second.empty()) by_id_.erase(found);
  }

  // Calls `visit` with the serial of each call added under `id`, in no particular order.
  // `visit` must not add or remove calls.
  template <typename Visit>
  void each(const Key& id, Visit&& visit) const {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return;
    for (const Serial& serial : found->second) visit(serial);
  }

  bool empty() const { return by_id_.empty(); }

 private:
  std::unordered_map<Key, std::unordered_set<Serial, SerialHash>, KeyHash> by_id_;
};

}  // namespace zorl::mcp
