#include "link/http/connection_bound.h"

#include <algorithm>

#include "link/http/bind_address.h"

namespace zorl::http {

ConnectionLimits connection_limits(const runtime::CallBound& calls) {
  const std::uint64_t spare = calls.limit > calls.held ? calls.limit - calls.held : 0;
  const std::uint64_t with_calls = 2 * static_cast<std::uint64_t>(calls.calls);
  // At the least room for /health and a new session beside a call, as the call bound
  // itself leaves; a limit that leaves less is warned of at start-up.
  constexpr std::uint64_t kLeastIdle = 2;
  const std::uint64_t idle = std::clamp<std::uint64_t>(spare > with_calls ? spare - with_calls : 0,
                                                       kLeastIdle, kMostIdleConnections);
  ConnectionLimits limits;
  limits.idle = static_cast<std::size_t>(idle);
  limits.open = calls.calls + limits.idle;
  limits.loopback_room = std::max<std::size_t>(1, limits.idle / 4);
  return limits;
}

ConnectionBound::ConnectionBound(ConnectionLimits limits) : limits_(limits), idle_(limits.idle) {}

boost::asio::ip::address holder_of(const boost::asio::ip::address& peer) {
  if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer.to_v6());
  }
  return peer;
}

// Room at the top that a peer may not take: the loopback room, for every peer elsewhere.
std::size_t ConnectionBound::kept_from(const boost::asio::ip::address& holder) const {
  return is_loopback(holder) ? 0 : limits_.loopback_room;
}

bool ConnectionBound::take_idle(const boost::asio::ip::address& peer) {
  const boost::asio::ip::address holder = holder_of(peer);
  return idle_.take(holder, 1, kept_from(holder));
}

bool ConnectionBound::idle_fits(const boost::asio::ip::address& peer) const {
  const boost::asio::ip::address holder = holder_of(peer);
  return idle_.fits(holder, 1, kept_from(holder));
}

void ConnectionBound::give_idle(const boost::asio::ip::address& peer) {
  idle_.give_back(holder_of(peer), 1);
}

}  // namespace zorl::http
