/*
 * Puts one response on a connection's socket. Every piece, framing included, is gathered first and
 * then leaves in a single async_write in write_gathered(), which clears the gathered pieces
 * afterwards. open_stream() and write() only gather, so nothing of a stream leaves until flush()
 * or close_stream(). After a failed write or abort(), broken_ stays set, and every later write
 * drops its pieces and reports false.
 */
#include "link/http/response_sink.h"

#include <charconv>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/verb.hpp>

namespace zorl::http {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kLastChunk = "0\r\n\r\n";

// The status line and header fields of a message, as they go on the wire.
template <typename Header>
std::string head_text(const Header& head) {
  // Beast holds the version as major*10+minor, so every version below 11 is written as HTTP/1.0.
  std::string text = head.version() >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  text += std::to_string(head.result_int());
  text += ' ';
  auto reason = head.reason();
  text.append(reason.data(), reason.size());
  text += "\r\n";
  for (const auto& field : head) {
    auto name = field.name_string();
    auto value = field.value();
    text.append(name.data(), name.size());
    text += ": ";
    text.append(value.data(), value.size());
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

std::string chunk_size_line(std::size_t size) {
  // Hex digits for the largest size_t take 2*sizeof(size_t) bytes, and two more are left for CRLF.
  // Example: 300 becomes "12c\r\n".
  char digits[2 * sizeof(std::size_t) + 2];
  auto end = std::to_chars(digits, digits + sizeof digits - 2, size, 16).ptr;
  *end++ = '\r';
  *end++ = '\n';
  return std::string(digits, end);
}

}  // namespace

ResponseSink::ResponseSink(boost::asio::io_context& loop, boost::beast::tcp_stream& stream,
                           const Request& request, const std::atomic<bool>& stopping,
                           std::chrono::milliseconds write_limit, const WriteTap& tap,
                           ClientWatch& watch)
    : loop_(loop),
      stream_(stream),
      version_(request.version()),
      head_only_(request.method() == beast_http::verb::head),
      keep_alive_(request.keep_alive()),
      stopping_(stopping),
      write_limit_(write_limit),
      tap_(tap),
      watch_(watch) {}

bool ResponseSink::keep_alive() const {
  // This is re-read at each send and open_stream, so a shutdown or a departed client closes the
  // connection after the current response.
  return keep_alive_ && !broken_ && !stopping_ && !watch_.gone() && !watch_.finished();
}

void ResponseSink::watch_client(std::function<void()> on_change) {
  watch_.start(std::move(on_change));
}

asio::awaitable<void> ResponseSink::send(Response response) {
  response.version(version_);
  response.keep_alive(keep_alive());
  // This sets Content-Length from the body, so the head of a HEAD answer still gives the length
  // that GET would send.
  response.prepare_payload();
  gathered_.emplace_back(head_text(response.base()));
  if (!head_only_ && !response.body().empty()) gathered_.emplace_back(std::move(response.body()));
  co_await write_gathered();
}

void ResponseSink::open_stream(ResponseHead head) {
  head.version(version_);
  // An HTTP/1.0 client cannot read chunks: its stream ends when the connection closes.
  chunked_ = version_ >= 11;
  if (!chunked_) keep_alive_ = false;
  head.keep_alive(keep_alive());
  head.chunked(chunked_);
  gathered_.emplace_back(head_text(head.base()));
}

void ResponseSink::write(std::string text) {
  if (text.empty()) return;  // an empty chunk would end the stream
  if (chunked_) {
    std::string size = chunk_size_line(text.size());
    text += "\r\n";
    gathered_.emplace_back(std::move(size));
  }
  gathered_.emplace_back(std::move(text));
}

// The shared string is referenced, not copied, until write_gathered() clears the piece after its
// write.
void ResponseSink::write(std::shared_ptr<const std::string> shared) {
  if (shared->empty()) return;
  const std::size_t size = shared->size();
  if (chunked_) gathered_.emplace_back(chunk_size_line(size));
  gathered_.emplace_back(std::move(shared));
  // The closing CRLF is a separate piece, because the shared text must not be changed.
  if (chunked_) gathered_.emplace_back(std::string("\r\n"));
}

void ResponseSink::abort() {
  broken_ = true;
  keep_alive_ = false;
  // A cancel alone would miss a write between two of its pieces; once the sending side is
  // shut, every piece after fails, and the bytes already taken still reach the client.
  boost::system::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  stream_.cancel();
}

asio::awaitable<bool> ResponseSink::flush() { co_return co_await write_gathered(); }

asio::awaitable<bool> ResponseSink::close_stream() {
  if (chunked_) gathered_.emplace_back(std::string(kLastChunk));
  co_return co_await write_gathered();
}

asio::awaitable<bool> ResponseSink::write_gathered() {
  // The pieces are discarded, so a later flush does not send stale framing.
  if (broken_ || watch_.gone()) {
    gathered_.clear();
    co_return false;
  }
  if (gathered_.empty()) co_return true;
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(gathered_.size());
  std::size_t bytes = 0;
  for (const auto& piece : gathered_) {
    buffers.push_back(asio::buffer(piece.text()));
    bytes += piece.text().size();
  }
  // The tap sees each write's total, head and chunks together.
  if (tap_) tap_(stream_.socket().native_handle(), bytes);
  boost::system::error_code ec;
  // Only the write is limited: a stream waiting between writes for a person is not.
  stream_.expires_after(write_limit_);
  co_await asio::async_write(stream_, buffers, asio::redirect_error(asio::use_awaitable, ec));
  // Cleared right after the write, so the idle wait before the next write cannot expire.
  stream_.expires_never();
  gathered_.clear();
  // Marking the sink broken makes every later send, flush and close fail without touching the
  // socket.
  if (ec) broken_ = true;
  co_return !ec;
}

}  // namespace zorl::http
