// How many connections the server holds: the limits that agree with the bound on waiting
// calls, and the shares of the connections without a request in progress.

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/ip/address.hpp>

#include "link/http/connection_bound.h"
#include "link/runtime/call_limit.h"

namespace zorl::http {
namespace {

using boost::asio::ip::make_address;

// Every client connection, with the TUI connection of each waiting call, fits in what the
// descriptor limit leaves beside what the process holds; connections without a request
// keep room for /health and a new session beside a call, and some of it for loopback.
TEST(ConnectionLimits, AgreeWithTheBoundOnWaitingCalls) {
  struct Case {
    std::uint64_t limit, held;
  };
  const Case cases[] = {
      {1024, 31}, {1024, 8}, {64, 31}, {36, 31}, {35, 31}, {20'000, 5}, {1'048'576, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " held " + std::to_string(c.held));
    const runtime::CallBound calls(c.limit, c.held);
    const ConnectionLimits limits = connection_limits(calls);
    EXPECT_EQ(limits.open, calls.calls + limits.idle);
    EXPECT_GE(limits.idle, 2u);
    EXPECT_LE(limits.idle, kMostIdleConnections);
    EXPECT_GE(limits.loopback_room, 1u);
    EXPECT_LT(limits.loopback_room, limits.idle);
    if (!calls.cramped()) {
      // Client connections and the calls' TUI connections, beside what is held.
      EXPECT_LE(c.held + limits.open + calls.calls, c.limit);
    }
  }
  // At the common limit, most of what waiting calls leave goes to the other connections.
  const ConnectionLimits common = connection_limits(runtime::CallBound(1024, 31));
  EXPECT_EQ(common.idle, 1024u - 31u - 2 * 248u);
}

// One address alone takes half of what the others leave free; a flood from however many
// addresses elsewhere leaves the loopback room to this machine's clients.
TEST(ConnectionBound, EachPeerHasAShareAndLoopbackKeepsItsRoom) {
  ConnectionBound bound({.open = 40, .idle = 16, .loopback_room = 4});
  int alone = 0;
  while (bound.take_idle(make_address("192.0.2.2"))) ++alone;
  EXPECT_EQ(alone, 6);  // half of the 12 that peers elsewhere may fill
  for (int last = 3; last < 250; ++last) {
    const auto peer = make_address("192.0.2." + std::to_string(last));
    while (bound.take_idle(peer)) {
    }
  }
  EXPECT_EQ(bound.idle(), 12u);
  EXPECT_FALSE(bound.idle_fits(make_address("198.51.100.7")));
  // The room above is loopback's, each loopback address with its share of it.
  EXPECT_TRUE(bound.idle_fits(make_address("127.0.0.1")));
  EXPECT_TRUE(bound.take_idle(make_address("127.0.0.1")));
  EXPECT_TRUE(bound.take_idle(make_address("::1")));
  EXPECT_TRUE(bound.take_idle(make_address("127.0.0.1")));
  EXPECT_FALSE(bound.take_idle(make_address("127.0.0.1")));

  // The room is at the top of the bound: while loopback holds it, a place given back
  // elsewhere is loopback's too; once loopback's clients have gone, it goes to a peer
  // elsewhere that holds fewer than remain free.
  bound.give_idle(make_address("192.0.2.2"));
  EXPECT_FALSE(bound.idle_fits(make_address("198.51.100.7")));
  for (const char* local : {"127.0.0.1", "::1", "127.0.0.1"}) bound.give_idle(make_address(local));
  EXPECT_FALSE(bound.idle_fits(make_address("192.0.2.2")));
  EXPECT_TRUE(bound.take_idle(make_address("198.51.100.7")));
}

// A peer is one holder however the listener sees its address.
TEST(ConnectionBound, AnIpv4PeerMappedIntoIpv6IsTheSamePeer) {
  ConnectionBound bound({.open = 40, .idle = 8, .loopback_room = 2});
  int taken = 0;
  for (const char* seen : {"192.0.2.2", "::ffff:192.0.2.2"}) {
    while (bound.take_idle(make_address(seen))) ++taken;
  }
  EXPECT_EQ(taken, 3);  // half of the 6 that peers elsewhere may fill, not twice that
  for (int i = 0; i < taken; ++i) bound.give_idle(make_address("::ffff:192.0.2.2"));
  EXPECT_EQ(bound.idle(), 0u);
}

TEST(ConnectionBound, StopsOpeningAtItsBound) {
  ConnectionBound bound({.open = 2, .idle = 2, .loopback_room = 1});
  EXPECT_TRUE(bound.can_open());
  bound.opened();
  bound.opened();
  EXPECT_FALSE(bound.can_open());
  bound.closed();
  EXPECT_TRUE(bound.can_open());
}

}  // namespace
}  // namespace zorl::http
