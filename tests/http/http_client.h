#pragma once
// A blocking HTTP/1.1 client for the tests: whole exchanges, or a response read piece by
// piece (server-sent event streams). Reads give up after a generous limit, so a fault
// fails a test instead of hanging it.

#include <poll.h>
#include <sys/ioctl.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
// Under the sanitizers g++ 12 believes the response parser's optional content length may
// be read uninitialized; it is always set before it is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#pragma GCC diagnostic pop

namespace zorl::http::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  int status = 0;
  std::string content_type;
  std::string session_id;  // Mcp-Session-Id, empty when absent
  std::string allow;
  std::string www_authenticate;
  std::string body;
  bool complete = false;  // the whole message was read
  bool chunked = false;   // the body comes in chunks
};

class HttpConnection {
 public:
  // Connects to `port` at `address` (this machine's, always).
  explicit HttpConnection(unsigned short port, std::string_view address = "127.0.0.1")
      : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address(address), port});
    receive_limit(30);
  }

  // A read that waits longer than this for a byte fails. (Asio's blocking reads wait out
  // a socket receive timeout and read again, so the wait is bounded here, before each
  // read.)
  void receive_limit(int seconds) { limit_ms_ = seconds * 1000; }

  // Writes one request.
  void send(std::string_view method, std::string_view target, const Headers& headers = {},
            std::string body = {}) {
    failed_ = false;
    pipeline(method, target, headers, std::move(body));
    next_response();
  }

  // Writes one request while the response to the one before may still be under way; its
  // own response is read after read_next().
  void pipeline(std::string_view method, std::string_view target, const Headers& headers = {},
                std::string body = {}) {
    namespace http = boost::beast::http;
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = std::move(body);
    request.prepare_payload();
    heads_.push_back(request.method() == http::verb::head);
    boost::system::error_code ec;
    http::write(socket_, request, ec);
    failed_ = failed_ || static_cast<bool>(ec);
  }

  // Reads the whole response to the next pipelined request.
  Reply read_next() {
    next_response();
    return read_all();
  }

  // Status and headers of the response, and the body read so far (zero status when no
  // response came).
  Reply head() {
    if (!failed_ && parser_ && !parser_->is_header_done() && (buffer_.size() > 0 || readable())) {
      boost::system::error_code ec;
      boost::beast::http::read_header(socket_, buffer_, *parser_, ec);
      failed_ = static_cast<bool>(ec);
    }
    Reply reply;
    if (failed_ || !parser_ || !parser_->is_header_done()) return reply;
    const auto& response = parser_->get();
    reply.status = static_cast<int>(response.result_int());
    reply.content_type = std::string(response[boost::beast::http::field::content_type]);
    reply.session_id = std::string(response["Mcp-Session-Id"]);
    reply.allow = std::string(response[boost::beast::http::field::allow]);
    reply.www_authenticate = std::string(response[boost::beast::http::field::www_authenticate]);
    reply.body = response.body();
    reply.complete = parser_->is_done();
    reply.chunked = parser_->chunked();
    return reply;
  }

  // Reads until the body holds `marker` or the message ends; returns what was read.
  Reply read_until(std::string_view marker) {
    read_while([&] { return parser_->get().body().find(marker) == std::string::npos; });
    return head();
  }

  // Reads the rest of the message.
  Reply read_all() {
    read_while([] { return true; });
    return head();
  }

  // One whole exchange.
  Reply exchange(std::string_view method, std::string_view target, const Headers& headers = {},
                 std::string body = {}) {
    send(method, target, headers, std::move(body));
    return read_all();
  }

  // True when the server has closed the connection (a read sees its end).
  bool closed_by_server() {
    char byte;
    boost::system::error_code ec;
    std::size_t got = socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return got == 0 &&
           (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset);
  }

  // The bytes that have come and wait unread in the connection.
  std::size_t unread_bytes() {
    int count = 0;
    if (::ioctl(socket_.native_handle(), FIONREAD, &count) != 0) return 0;
    return buffer_.size() + static_cast<std::size_t>(count);
  }

  // True when bytes of the answer, or the connection's end, wait to be read now.
  bool answer_waiting() {
    if (buffer_.size() > 0) return true;
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
  }

  // Says that nothing more will be sent; the answer can still be read.
  void half_close() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  }

  void close() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // Drops the connection at once with a reset, as a client that crashed does: the
  // server's next write to it fails.
  void reset() {
    boost::system::error_code ignored;
    socket_.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
  }

 private:
  // Readies the parser for the response to the oldest request not yet answered. The answer
  // to HEAD has a head alone, whatever length it states.
  void next_response() {
    parser_.emplace();
    parser_->body_limit(boost::none);
    if (!heads_.empty()) {
      parser_->skip(heads_.front());
      heads_.pop_front();
    }
  }

  template <typename More>
  void read_while(More more) {
    head();
    while (!failed_ && parser_ && !parser_->is_done() && more()) {
      boost::system::error_code ec;
      // What is buffered already is parsed first: only a read of the socket may wait.
      if (buffer_.size() > 0) {
        std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == boost::beast::http::error::need_more) ec = {};
        failed_ = static_cast<bool>(ec);
        if (failed_ || used > 0) continue;
      }
      if (!readable()) break;
      boost::beast::http::read_some(socket_, buffer_, *parser_, ec);
      failed_ = static_cast<bool>(ec);
    }
  }

  // True when the socket has bytes (or its end) within the limit. A wait that runs out
  // fails the reads.
  bool readable() {
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, limit_ms_) > 0) return true;
    failed_ = true;
    return false;
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::response_parser<boost::beast::http::string_body>> parser_;
  std::deque<bool> heads_;  // of each request sent and not yet read: whether it is HEAD
  bool failed_ = false;
  int limit_ms_ = 30'000;
};

}  // namespace zorl::http::testing
