#pragma once
// Where the answer to one HTTP request goes: a whole response, or a stream written piece
// by piece (chunked on HTTP/1.1). It also decides whether the connection stays open for
// the next request.

#include <atomic>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "link/http/http_message.h"

namespace zorl::http {

class ResponseSink {
 public:
  // `stopping` turns true when the server shuts down: from then on connections close
  // after their current response.
  ResponseSink(boost::beast::tcp_stream& stream, const Request& request,
               const std::atomic<bool>& stopping);

  // Writes a whole response (its length and connection header set here).
  boost::asio::awaitable<void> send(Response response);

  // Writes the head of a streamed response; false when the connection failed.
  boost::asio::awaitable<bool> open_stream(ResponseHead head);
  // Writes one piece of the stream; false when the connection failed.
  boost::asio::awaitable<bool> write(std::string_view text);
  // Ends the stream.
  boost::asio::awaitable<void> close_stream();

  // The exchange ends without a response: the connection closes.
  void drop() { keep_alive_ = false; }

  // True when the connection may carry another request.
  bool keep_alive() const;

 private:
  boost::beast::tcp_stream& stream_;
  unsigned version_;
  bool keep_alive_;
  bool chunked_ = false;
  bool broken_ = false;  // a write failed: nothing more can be written
  const std::atomic<bool>& stopping_;
};

}  // namespace zorl::http
