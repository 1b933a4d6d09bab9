#include "link/http/response_sink.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

namespace zorl::http {

namespace asio = boost::asio;

ResponseSink::ResponseSink(boost::beast::tcp_stream& stream, const Request& request,
                           const std::atomic<bool>& stopping)
    : stream_(stream),
      version_(request.version()),
      keep_alive_(request.keep_alive()),
      stopping_(stopping) {}

bool ResponseSink::keep_alive() const { return keep_alive_ && !broken_ && !stopping_; }

asio::awaitable<void> ResponseSink::send(Response response) {
  response.version(version_);
  response.keep_alive(keep_alive());
  response.prepare_payload();
  boost::system::error_code ec;
  co_await beast_http::async_write(stream_, response,
                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) broken_ = true;
}

asio::awaitable<bool> ResponseSink::open_stream(ResponseHead head) {
  head.version(version_);
  // An HTTP/1.0 client cannot read chunks: its stream ends when the connection closes.
  chunked_ = version_ >= 11;
  if (!chunked_) keep_alive_ = false;
  head.keep_alive(keep_alive());
  head.chunked(chunked_);
  beast_http::response_serializer<beast_http::empty_body> serializer{head};
  boost::system::error_code ec;
  co_await beast_http::async_write_header(stream_, serializer,
                                          asio::redirect_error(asio::use_awaitable, ec));
  if (ec) broken_ = true;
  co_return !ec;
}

asio::awaitable<bool> ResponseSink::write(std::string_view text) {
  if (broken_) co_return false;
  boost::system::error_code ec;
  if (chunked_) {
    co_await asio::async_write(stream_, beast_http::make_chunk(asio::buffer(text)),
                               asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await asio::async_write(stream_, asio::buffer(text),
                               asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) broken_ = true;
  co_return !ec;
}

asio::awaitable<void> ResponseSink::close_stream() {
  if (!chunked_ || broken_) co_return;
  boost::system::error_code ec;
  co_await asio::async_write(stream_, beast_http::make_chunk_last(),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) broken_ = true;
}

}  // namespace zorl::http
