#pragma once
// Watches the read side of a connection while its response waits (an open stream, a
// call waiting for a person), so that a client that closes the connection is seen at
// once rather than at the next keep-alive write. What a pipelining client sends meanwhile
// is its next request: it is kept in the connection's buffer, up to kPipelinedBytes.
//
// The end of the client's input is not its departure: a client may shut down its sending
// side once its request is out and still read the answer, as one-shot clients do. From
// then on a closed client can only be told by the reset its kernel sends back when
// something is written to it, so the watch then waits for that reset (or for a write to
// fail), and the response writes something that draws it (an event stream's comment, a
// JSON answer's head). So too once the watch keeps all it may of what the client sent and
// reads no more: a close behind the unread rest is not seen either.
// On the connection's loop only.

#include <cstddef>
#include <functional>

#include <memory>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "link/runtime/loop_handover.h"

namespace zorl::http {

class ClientWatch {
 public:
  // Beyond this much buffered the watch stops reading: the rest waits in the socket, and
  // a closed client is then seen when a write fails.
  static constexpr std::size_t kPipelinedBytes = 64 * 1024;

  ClientWatch(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer)
      : stream_(stream),
        buffer_(buffer),
        stopped_(runtime::Handoff<std::monostate>::make(stream.get_executor())) {}

  // Starts watching, unless it watches already; `on_change` runs when the client's input
  // ends, when the watch reads no more of it, and when the client is gone.
  void start(std::function<void()> on_change);
  // True once the client has reset the connection, or has gone as a reset showed.
  bool gone() const { return gone_; }
  // True once the client has said it sends nothing more: it may still read.
  bool input_ended() const { return input_ended_; }
  // True once only a write can show whether the client is still there: its input has
  // ended, or the watch keeps all it may of what the client sent.
  bool needs_probe() const { return input_ended_ || buffer_.size() >= kPipelinedBytes; }
  // True when no further request can come on this connection.
  bool finished() const { return input_ended_ && buffer_.size() == 0; }
  // Stops watching; resumes once nothing is under way. What was read stays in the buffer.
  boost::asio::awaitable<void> stop();

 private:
  void read();
  // After the end of input, or with all it may keep read: waits for the reset that tells
  // a closed client.
  void await_reset();
  void depart();

  boost::beast::tcp_stream& stream_;
  boost::beast::flat_buffer& buffer_;
  std::function<void()> on_change_;
  bool reading_ = false;
  bool awaiting_reset_ = false;
  bool stopping_ = false;
  bool input_ended_ = false;
  bool gone_ = false;
  // Wakes stop() as each operation it cancelled ends.
  std::shared_ptr<runtime::Handoff<std::monostate>> stopped_;
};

}  // namespace zorl::http
