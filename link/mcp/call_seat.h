#pragma once
// A tool call's place among the calls that wait for the TUI: the call holds it from its
// start to its end, and gives it back as it goes. Each transport decides where seats come
// from and how many there are; a call that gets none is refused at once.

#include <memory>
#include <utility>

namespace zorl::mcp {

class CallSeat {
 public:
  // Where seats come from: takes one back as its seat is let go, on any thread.
  class Source {
   public:
    virtual void give_back() noexcept = 0;

   protected:
    Source() = default;
    ~Source() = default;
    Source(const Source&) = default;
    Source& operator=(const Source&) = default;
  };

  // One seat taken from `source`, given back as this is destroyed.
  explicit CallSeat(std::shared_ptr<Source> source) : source_(std::move(source)) {}
  CallSeat(CallSeat&& other) noexcept = default;
  CallSeat& operator=(CallSeat&& other) noexcept {
    if (this != &other) {
      let_go();
      source_ = std::move(other.source_);
    }
    return *this;
  }
  CallSeat(const CallSeat&) = delete;
  CallSeat& operator=(const CallSeat&) = delete;
  ~CallSeat() { let_go(); }

 private:
  void let_go() noexcept {
    if (auto source = std::exchange(source_, nullptr)) source->give_back();
  }

  std::shared_ptr<Source> source_;  // none once moved from
};

}  // namespace zorl::mcp
