#pragma once
// How many connections the server holds, so that its descriptors never run out and no one
// client takes the room that others need to be served.
//
// Connections of every kind are bounded in total: at the bound the server stops accepting
// and leaves new connections in the kernel's backlog until one closes. Within that, the
// connections without a request in progress (new ones, ones waiting for their next
// request, ones whose request is still being read, ones being closed after a refusal) are
// bounded again, with a share per peer address, and with room kept for this machine's
// clients: a flood from elsewhere, from however many addresses, leaves loopback clients
// room for /health, a new session and a call. What a request in progress holds is bounded
// where it is held (a seat for a waiting call, a session for its stream).

#include <cstddef>
#include <cstdint>

#include <boost/asio/ip/address.hpp>

#include "link/runtime/call_limit.h"
#include "link/runtime/shared_bound.h"

namespace zorl::http {

// At most this many connections without a request in progress, whatever the descriptor
// limit: each holds a few kilobytes (its coroutine, its read buffer, socket buffers).
inline constexpr std::size_t kMostIdleConnections = 10'000;

struct ConnectionLimits {
  // Connections open at once, in any state; at it the server stops accepting.
  std::size_t open = 0;
  // Of these, the connections without a request in progress.
  std::size_t idle = 0;
  // Of `idle`, the room that only loopback peers may take.
  std::size_t loopback_room = 0;
};

// The limits that agree with the bound on waiting calls: each waiting call holds its
// client's connection and one to the TUI; the connections without a request take what is
// left of the descriptors beside them, a quarter of it kept for loopback.
ConnectionLimits connection_limits(const runtime::CallBound& calls);

// The count itself. Not thread-safe: the server keeps it under its lock.
class ConnectionBound {
 public:
  explicit ConnectionBound(ConnectionLimits limits);

  // True while another connection may be accepted.
  bool can_open() const { return open_ < limits_.open; }
  void opened() { ++open_; }
  void closed() { --open_; }

  // A connection from `peer` goes without a request in progress: true when that fits in
  // the peer's share (a peer elsewhere also leaves the loopback room free); a connection
  // for which it is false is closed.
  bool take_idle(const boost::asio::ip::address& peer);
  // Whether take_idle would take now.
  bool idle_fits(const boost::asio::ip::address& peer) const;
  // Its request has been read: it holds no idle room any more.
  void give_idle(const boost::asio::ip::address& peer);

  std::size_t open() const { return open_; }
  std::size_t idle() const { return idle_.total(); }

 private:
  std::size_t kept_from(const boost::asio::ip::address& holder) const;

  ConnectionLimits limits_;
  std::size_t open_ = 0;
  runtime::SharedBound<boost::asio::ip::address> idle_;
};

// The holder a peer address counts as: an IPv4 address mapped into IPv6 is the IPv4
// address, so that a peer is one holder whichever way the listener sees it.
boost::asio::ip::address holder_of(const boost::asio::ip::address& peer);

}  // namespace zorl::http
