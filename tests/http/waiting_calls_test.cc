// The bookkeeping of the seats of waiting calls, step by step, with no socket: which call
// gets a seat, which calls are ended for room, and how each session's share holds.

#include "link/http/waiting_calls.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "link/http/session_use.h"
#include "link/mcp/call_seat.h"

namespace zorl::http {
namespace {

enum class Op {
  Seat,     // a call of the message asks for a seat
  Depart,   // the message's client goes
  Attend,   // a client waits for it again
  Settle,   // its answer comes
  Release,  // its earliest call still holding a seat ends
};

struct Step {
  Op op;
  int message;
  bool granted = true;          // for Seat: whether the call gets a seat
  std::vector<int> ended = {};  // the messages whose calls this step ends, once per call
};

struct Case {
  const char* name;
  std::size_t limit;
  std::vector<int> session_of;  // the session of each message, by its index
  std::vector<Step> steps;
};

Step seat(int message, std::vector<int> ended = {}) {
  return {Op::Seat, message, true, std::move(ended)};
}
Step refused(int message) { return {Op::Seat, message, false}; }
Step depart(int message) { return {Op::Depart, message}; }
Step attend(int message) { return {Op::Attend, message}; }
Step settle(int message) { return {Op::Settle, message}; }
Step release(int message) { return {Op::Release, message}; }

const Case kCases[] = {
    {"seats up to the bound, then a call is refused",
     4,
     {0, 1, 2, 3, 4},
     {seat(0), seat(1), seat(2), seat(3), refused(4)}},
    {"a call given up frees its seat",
     2,
     {0, 1, 2},
     {seat(0), seat(1), refused(2), release(0), seat(2)}},
    {"a full bound ends the message waiting longest whose client has gone, not the first to "
     "go",
     2,
     {0, 1, 2, 3, 4},
     {seat(0), seat(1), depart(1), depart(0), seat(2, {0}), seat(3, {1}), refused(4)}},
    {"every call of the message ended goes with it, each ended",
     4,
     {0, 1, 2, 3, 4},
     {seat(0), seat(0), seat(1), seat(2), depart(0), seat(3, {0, 0}), seat(4), refused(4)}},
    {"a message whose client has come back is not ended",
     2,
     {0, 1, 2},
     {seat(0), seat(1), depart(0), attend(0), refused(2)}},
    {"a message whose answer has come is not ended; its seat frees as its call ends",
     2,
     {0, 1, 2},
     {seat(0), seat(1), depart(0), settle(0), refused(2), release(0), seat(2)}},
    {"the seats of an ended message are counted out once, when it is ended",
     2,
     {0, 1, 2, 3},
     {seat(0), seat(1), depart(0), depart(1), seat(2, {0}), release(0), seat(3, {1})}},
    {"an ended message's later calls are refused",
     2,
     {0, 1, 2},
     {seat(0), depart(0), seat(1), seat(2, {0}), refused(0)}},
    {"a message whose client went before it took seats gives them up first",
     2,
     {0, 1, 2},
     {depart(0), seat(0), seat(1), seat(2, {0})}},
    {"one session holds at most half of the bound, the next half of what is left",
     8,
     {0, 1, 2, 3, 4},
     {seat(0), seat(0), seat(0), seat(0), refused(0), seat(1), seat(1), refused(1), seat(2),
      refused(2), seat(3), refused(4)}},
    {"a batch counts each element, and the share counts every message of the session",
     8,
     {0, 0, 1},
     {seat(0), seat(0), seat(0), seat(1), refused(1), seat(2), seat(2)}},
    {"a session's share grows again as its calls end",
     4,
     {0, 1},
     {seat(0), seat(0), refused(0), release(0), seat(0)}},
    {"seats held for clients that have gone are free to every session's share",
     4,
     {0, 1, 2},
     {seat(0), seat(0), depart(0), seat(1), seat(1), refused(1), seat(2, {0, 0}), refused(2)}},
    {"a client that comes back holds its seats in its session's share again",
     4,
     {0, 1, 2},
     {seat(0), seat(0), depart(0), seat(1), attend(0), refused(1), seat(2), refused(2)}},
    {"a resume takes back no seats past its session's share: they stay the first ended",
     4,
     {0, 0, 1},
     {seat(0), seat(0), depart(0), seat(1), seat(1), attend(0), seat(2, {0, 0}), refused(1)}},
    {"a resume takes back all of a message's seats or none, even where some would fit",
     8,
     {0, 0, 1},
     {seat(0), seat(0), seat(0), depart(0), seat(1), seat(1), attend(0), seat(1), seat(1),
      refused(1), seat(2), seat(2, {0, 0, 0}), refused(2)}},
    {"seats past the share stay out of it while they wait, and a later resume takes them "
     "back once they fit",
     4,
     {0, 0, 1},
     {seat(0), depart(0), seat(1), seat(1), attend(0), depart(0), release(1), attend(0), refused(1),
      seat(2), refused(2)}},
};

// The messages of a case, their seats and the calls ended so far.
class Bound {
 public:
  explicit Bound(const Case& c) : calls_(std::make_shared<WaitingCalls>(c.limit)) {
    for (int session : c.session_of) {
      auto& use = uses_[session];
      if (!use) use = std::make_shared<SessionUse>();
      auto message = std::make_shared<WaitingMessage>(calls_, use);
      message->start();
      messages_.push_back(Held{message, message->seats(), {}});
    }
  }

  // Runs step number `index` and checks what came of it.
  void run(const Step& step, std::size_t index) {
    SCOPED_TRACE(index);
    Held& held = messages_.at(step.message);
    ended_.clear();
    switch (step.op) {
      case Op::Seat: {
        std::optional<mcp::CallSeat> seat =
            held.seats([this, message = step.message] { ended_.push_back(message); });
        EXPECT_EQ(seat.has_value(), step.granted);
        if (seat) held.taken.push_back(std::move(*seat));
        break;
      }
      case Op::Depart:
        held.message->depart();
        break;
      case Op::Attend:
        held.message->attend();
        break;
      case Op::Settle:
        held.message->settle();
        break;
      case Op::Release:
        ASSERT_FALSE(held.taken.empty());
        held.taken.pop_front();
        break;
    }
    std::sort(ended_.begin(), ended_.end());
    EXPECT_EQ(ended_, step.ended);
  }

 private:
  struct Held {
    std::shared_ptr<WaitingMessage> message;
    mcp::Session::Seats seats;
    std::deque<mcp::CallSeat> taken;
  };
  std::shared_ptr<WaitingCalls> calls_;
  std::map<int, std::shared_ptr<SessionUse>> uses_;
  std::vector<int> ended_;
  // Declared last, so each message's seats go before the bound's other parts.
  std::deque<Held> messages_;
};

TEST(WaitingCalls, SeatsFollowTheBoundTheShareAndTheClients) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bound bound(c);
    for (std::size_t i = 0; i < c.steps.size(); ++i) bound.run(c.steps[i], i);
  }
}

// A session is held for its clients while its messages wait: by a present client, then
// by nobody present once the client has gone, and by nobody once the answer has come.
TEST(WaitingCalls, AMessageHoldsItsSessionWhileItWaits) {
  auto calls = std::make_shared<WaitingCalls>(4);
  auto use = std::make_shared<SessionUse>();
  auto message = std::make_shared<WaitingMessage>(calls, use);
  EXPECT_TRUE(use->idle());
  message->start();
  EXPECT_FALSE(use->unattended());
  message->depart();
  EXPECT_TRUE(use->unattended());
  EXPECT_FALSE(use->idle());
  message->attend();
  EXPECT_FALSE(use->unattended());
  message->depart();
  message->settle();
  EXPECT_TRUE(use->idle());
  // Nothing moves once it has settled.
  message->attend();
  message->depart();
  EXPECT_TRUE(use->idle());
}

// Each half of a session's count going below zero is a fault of its caller's: caught
// where assertions are checked, before it carries into the other half.
TEST(SessionUseDeathTest, EachHalfAssertsOnUnderflow) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are not checked in this build";
#else
  const struct {
    const char* name;
    void (*step)(SessionUse&);
  } cases[] = {
      {"a present client leaves that never came", [](SessionUse& use) { use.leave(); }},
      {"a present client departs that never came", [](SessionUse& use) { use.depart(); }},
      {"a departed call is attended that never departed", [](SessionUse& use) { use.attend(); }},
      {"a departed call ends that never departed", [](SessionUse& use) { use.end_departed(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          SessionUse use;
          c.step(use);
        },
        "");
  }
#endif
}

}  // namespace
}  // namespace zorl::http
