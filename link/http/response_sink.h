#pragma once
// Where the answer to one HTTP request goes: a whole response, or a stream written piece
// by piece (chunked on HTTP/1.1). Pieces are gathered and leave together in one write when
// flushed, so an answer whose head and events are ready together is one segment on the
// wire. It also decides whether the connection stays open for the next request.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "link/http/http_message.h"

namespace zorl::http {

// Observes every write the server makes to a connection: the socket and the bytes
// written at once. Null in normal serving.
using WriteTap = std::function<void(int socket, std::size_t bytes)>;

// Watches the read side of a connection while its response waits (an open stream, a
// call waiting for a person), so that a client that closes the connection is seen at
// once rather than at the next keep-alive write. What a pipelining client sends meanwhile
// is its next request: it is kept in the connection's buffer, up to kPipelinedBytes.
//
// The end of the client's input is not its departure: a client may shut down its sending
// side once its request is out and still read the answer, as one-shot clients do. From
// then on a closed client can only be told by the reset its kernel sends back when
// something is written to it, so the watch then waits for that reset (or for a write to
// fail), and a response that may carry a probe (an event stream's comment) writes one.
// On the connection's loop only.
class ClientWatch {
 public:
  // Beyond this much buffered the watch stops reading: the rest waits in the socket, and
  // a closed client is then seen when a write fails.
  static constexpr std::size_t kPipelinedBytes = 64 * 1024;

  ClientWatch(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer)
      : stream_(stream), buffer_(buffer), stopped_(stream.get_executor()) {}

  // Starts watching, unless it watches already; `on_change` runs when the client's input
  // ends and when the client is gone.
  void start(std::function<void()> on_change);
  // True once the client has reset the connection, or has gone as a reset showed.
  bool gone() const { return gone_; }
  // True once the client has said it sends nothing more: it may still read.
  bool input_ended() const { return input_ended_; }
  // True when no further request can come on this connection.
  bool finished() const { return input_ended_ && buffer_.size() == 0; }
  // Stops watching; resumes once nothing is under way. What was read stays in the buffer.
  boost::asio::awaitable<void> stop();

 private:
  void read();
  // After the end of input: waits for the reset that tells a closed client.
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
  boost::asio::steady_timer stopped_;
};

class ResponseSink {
 public:
  // `stopping` turns true when the server shuts down: from then on connections close
  // after their current response. Each write must be taken by the client within
  // `write_limit`, or the connection fails. `watch` watches the read side of the
  // connection while the response waits.
  ResponseSink(boost::beast::tcp_stream& stream, const Request& request,
               const std::atomic<bool>& stopping, std::chrono::milliseconds write_limit,
               const WriteTap& tap, ClientWatch& watch);

  // Writes a whole response (its length and connection header set here) in one write.
  boost::asio::awaitable<void> send(Response response);

  // Starts a streamed response with this head. Nothing is written until flush().
  void open_stream(ResponseHead head);
  // Adds one piece to the stream; it leaves with the next flush().
  void write(std::string text);
  // Writes what the stream gathered in one write; false when the connection failed.
  boost::asio::awaitable<bool> flush();
  // Ends the stream and writes what it still gathered; false when the connection failed.
  boost::asio::awaitable<bool> close_stream();

  // The exchange ends without a response: the connection closes.
  void drop() { keep_alive_ = false; }

  // While the response waits: `on_change` runs when the client's input ends and when
  // the client is gone.
  void watch_client(std::function<void()> on_change);
  // True once the client is known to have gone (a reset, or a write to it failed):
  // nothing more is written.
  bool client_gone() const { return broken_ || watch_.gone(); }
  // True once the client sends nothing more; it may still be reading.
  bool client_input_ended() const { return watch_.input_ended(); }

  // True when the connection may carry another request.
  bool keep_alive() const;

 private:
  boost::asio::awaitable<bool> write_gathered();

  boost::beast::tcp_stream& stream_;
  unsigned version_;
  bool keep_alive_;
  bool chunked_ = false;
  bool broken_ = false;  // a write failed: nothing more can be written
  const std::atomic<bool>& stopping_;
  const std::chrono::milliseconds write_limit_;
  const WriteTap& tap_;
  ClientWatch& watch_;
  std::vector<std::string> gathered_;  // pieces not yet written, framing included
};

}  // namespace zorl::http
