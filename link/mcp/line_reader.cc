/*
 * Reads the descriptor in chunks of up to 64 KiB into one buffer, splits each chunk at line feeds
 * and hands every line to on_line_, while partial_ gathers a line that spans chunks. read_some's
 * handler gets a byte count, zero at end of input, or a negated error code. Once stop() or end()
 * has run, no callback fires again.
 */
#include "link/mcp/line_reader.h"

#include <utility>

#include "link/mcp/serve_error.h"

namespace zorl::mcp {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

LineReader::LineReader(boost::asio::io_context& io, int fd, OnLine on_line, OnEnd on_end)
    : descriptor_(io, fd),
      on_line_(std::move(on_line)),
      on_end_(std::move(on_end)),
      chunk_(new char[kChunk]) {}

LineReader::~LineReader() = default;

void LineReader::start() { read_chunk(); }

void LineReader::stop() { stopped_ = true; }

void LineReader::read_chunk() {
  // A positive result is bytes read, zero means end of input, and a negative one is the negated
  // error code.
  descriptor_.read_some(chunk_.get(), kChunk, [this](long result) {
    if (stopped_) return;
    if (result > 0) {
      take(static_cast<std::size_t>(result));
      // Read on at once: a terminal hands out one line per read, and more may be waiting
      // behind it. Only a dry input is waited for.
      if (!stopped_) read_chunk();
      return;
    }
    if (result == 0) {
      // A last line without a line feed is still delivered, before the end is reported.
      if (!partial_.empty()) on_line_(std::exchange(partial_, std::string()));
      return end(std::nullopt);
    }
    end(os_error_text(static_cast<int>(-result)));
  });
}

void LineReader::take(std::size_t size) {
  std::string_view rest(chunk_.get(), size);
  for (auto newline = rest.find('\n'); newline != std::string_view::npos;
       newline = rest.find('\n')) {
    // With nothing gathered, the line is handed on as a view into the chunk, without a copy.
    if (partial_.empty()) {
      on_line_(rest.substr(0, newline));
    } else {
      // For example, with "x" gathered and a chunk "ab\ncd", "xab" is delivered and "cd" stays
      // gathered.
      partial_.append(rest.substr(0, newline));
      on_line_(std::exchange(partial_, std::string()));
    }
    rest.remove_prefix(newline + 1);
    // on_line_ may call stop(), and then the rest of the chunk is dropped.
    if (stopped_) return;
  }
  partial_.append(rest);
}

void LineReader::end(std::optional<std::string> error) {
  // This makes on_end_ run at most once.
  if (stopped_) return;
  stopped_ = true;
  on_end_(std::move(error));
}

}  // namespace zorl::mcp
