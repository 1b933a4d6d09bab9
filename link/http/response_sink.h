#pragma once
// Where the answer to one HTTP request goes: a whole response, or a stream written piece
// by piece (chunked on HTTP/1.1). Pieces are gathered and leave together in one write when
// flushed, so an answer whose head and events are ready together is one segment on the
// wire. It also decides whether the connection stays open for the next request.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "link/http/client_watch.h"
#include "link/http/http_message.h"

namespace zorl::http {

// Observes every write the server makes to a connection: the socket and the bytes
// written at once. Null in normal serving.
using WriteTap = std::function<void(int socket, std::size_t bytes)>;

class ResponseSink {
 public:
  // `loop` is the one the connection is served on. `stopping` turns true when the server
  // shuts down: from then on connections close after their current response. Each write
  // must be taken by the client within `write_limit`, or the connection fails. `watch`
  // watches the read side of the connection while the response waits.
  ResponseSink(boost::asio::io_context& loop, boost::beast::tcp_stream& stream,
               const Request& request, const std::atomic<bool>& stopping,
               std::chrono::milliseconds write_limit, const WriteTap& tap, ClientWatch& watch);

  // The loop the connection is served on, and what is made for it belongs to.
  boost::asio::io_context& loop() const { return loop_; }

  // Writes a whole response (its length and connection header set here) in one write. The
  // answer to HEAD is its head alone: a body after it would be read by a keep-alive client
  // as the start of the next response.
  boost::asio::awaitable<void> send(Response response);

  // Starts a streamed response with this head. Nothing is written until flush().
  void open_stream(ResponseHead head);
  // Adds one piece to the stream; it leaves with the next flush().
  void write(std::string text);
  // Adds a piece that others share (a kept answer), written from where it is.
  void write(std::shared_ptr<const std::string> shared);
  // Writes what the stream gathered in one write; false when the connection failed.
  boost::asio::awaitable<bool> flush();
  // Ends the stream and writes what it still gathered; false when the connection failed.
  boost::asio::awaitable<bool> close_stream();

  // The exchange ends without a response: the connection closes.
  void drop() { keep_alive_ = false; }
  // Ends a write under way, and the connection with it: another reader has taken the
  // answer it carries.
  void abort();

  // While the response waits: `on_change` runs when the client's input ends, when the
  // watch reads no more of it, and when the client is gone.
  void watch_client(std::function<void()> on_change);
  // True once the client is known to have gone (a reset, or a write to it failed):
  // nothing more is written.
  bool client_gone() const { return broken_ || watch_.gone(); }
  // True once the client sends nothing more; it may still be reading.
  bool client_input_ended() const { return watch_.input_ended(); }
  // True once only a write can show whether the client is still there.
  bool client_needs_probe() const { return watch_.needs_probe(); }

  // True when the connection may carry another request.
  bool keep_alive() const;

 private:
  boost::asio::awaitable<bool> write_gathered();

  boost::asio::io_context& loop_;
  boost::beast::tcp_stream& stream_;
  unsigned version_;
  bool head_only_;  // the request is HEAD
  bool keep_alive_;
  bool chunked_ = false;
  bool broken_ = false;  // a write failed: nothing more can be written
  const std::atomic<bool>& stopping_;
  const std::chrono::milliseconds write_limit_;
  const WriteTap& tap_;
  ClientWatch& watch_;
  // A piece not yet written: its own text, or one shared with others.
  struct Piece {
    explicit Piece(std::string text) : own(std::move(text)) {}
    explicit Piece(std::shared_ptr<const std::string> text) : shared(std::move(text)) {}
    const std::string& text() const { return shared ? *shared : own; }

    std::string own;
    std::shared_ptr<const std::string> shared;
  };
  std::vector<Piece> gathered_;  // pieces not yet written, framing included
};

}  // namespace zorl::http
