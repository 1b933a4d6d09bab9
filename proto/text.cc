#include "proto/text.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zorl {
namespace {

constexpr char32_t kReplacementChar = U'\uFFFD';

// Eight bytes at a time: the common texts are plain ASCII, and the scans that look for
// the bytes needing care test a word at once, then look byte by byte only in the word
// that holds one.
constexpr std::size_t kWord = sizeof(std::uint64_t);
// The first byte of a word in memory is its lowest: the scans count from the low end.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

std::uint64_t word_at(std::string_view text, std::size_t index) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + index, kWord);
  return word;
}

// Nonzero when a byte of `word` is below `n` (at most 0x80).
std::uint64_t any_below(std::uint64_t word, std::uint8_t n) {
  return (word - kEachByte * n) & ~word & kHighBits;
}

// Nonzero when a byte of `word` is `c`.
std::uint64_t any_equal(std::uint64_t word, std::uint8_t c) {
  return any_below(word ^ (kEachByte * c), 1);
}

// Nonzero when a byte of `word` is 0x7F or above.
std::uint64_t any_from_delete(std::uint64_t word) {
  return ((word + kEachByte) | word) & kHighBits;
}

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed
  bool valid;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Decodes the sequence starting at `pos`: the one place that knows which bytes may lead,
// which may follow, and which forms are overlong, surrogates or beyond U+10FFFF. An
// ill-formed sequence consumes only its maximal prefix that could still have begun a
// well-formed one (at least one byte).
Decoded decode_at(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t continuation_count = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    continuation_count = 1;
    value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    continuation_count = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;   // overlong
    if (lead == 0xED) second_high = 0x9F;  // surrogates
  } else if (in_range(lead, 0xF0, 0xF4)) {
    continuation_count = 3;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;   // overlong
    if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacementChar, 1, false};
  }

  for (std::size_t k = 1; k <= continuation_count; ++k) {
    if (pos + k >= bytes.size()) return {kReplacementChar, k, false};
    const auto byte = static_cast<unsigned char>(bytes[pos + k]);
    const unsigned char low = k == 1 ? second_low : 0x80;
    const unsigned char high = k == 1 ? second_high : 0xBF;
    if (!in_range(byte, low, high)) return {kReplacementChar, k, false};
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, continuation_count + 1, true};
}

// Characters that print nothing visible yet change what the reader sees: controls, soft
// hyphen, zero-width and direction marks, line and paragraph separators, byte order mark.
bool is_invisible(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

// Printable ASCII other than the quote and the backslash stands for itself: most texts
// are made of nothing else, and are copied in runs.
bool is_quote_plain(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Inside a line only printable ASCII other than the backslash goes in runs: line feed,
// carriage return and tab would end the line or move the cursor, and the backslash begins
// every escape.
bool is_inline_plain(char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }

// The characters that reorder the text after them when it is laid out: the Arabic letter
// mark, the left-to-right and right-to-left marks, embeddings, overrides and isolates.
bool is_bidi_control(std::uint32_t c) {
  return c == 0x61C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The characters written out: every control character, those that reorder what follows
// them, and the backslash, so that no text reads as an escape it does not hold.
bool inline_writes_out(std::uint32_t c) {
  return c < 0x20 || c == '\\' || (c >= 0x7F && c <= 0x9F) || is_bidi_control(c);
}

// "\x.." with the value of one byte: a C0 control, DEL, or a byte that is no part of a
// UTF-8 character. The one escape of a byte, which no character's escape (U+FFFD's
// included) can look like.
void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  proto::append_hex_byte(out, byte);
}

// "\u{..}" with a code point's value in as few hexadecimal digits as it takes.
void append_code_point_escape(std::string& out, std::uint32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
  out += buffer;
}

// The visible form of a character written out: the backslash doubled, the three common
// escapes, "\x.." for the other C0 controls and DEL, "\u{..}" for the rest.
void append_written_out(std::string& out, std::uint32_t c) {
  switch (c) {
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    append_byte_escape(out, static_cast<unsigned char>(c));
    return;
  }
  append_code_point_escape(out, c);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // ASCII, by far the most common, needs no decoding.
    if (pos + kWord <= text.size() && (word_at(text, pos) & kHighBits) == 0) {
      pos += kWord;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded d = decode_at(text, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

namespace proto {

std::size_t json_plain_run_end(std::string_view text, std::size_t index, bool& beyond_ascii) {
  std::uint64_t seen = 0;
  for (; index + kWord <= text.size(); index += kWord) {
    const std::uint64_t word = word_at(text, index);
    const std::uint64_t ends = any_below(word, 0x20) | any_equal(word, '"') | any_equal(word, '\\');
    if (ends != 0) {
      // The lowest flag marks the first byte that ends the run (flags above it may be
      // false); the bytes below it belong to the run.
      const int before = std::countr_zero(ends) / 8;
      seen |= word & ((std::uint64_t{1} << (8 * before)) - 1);
      if ((seen & kHighBits) != 0) beyond_ascii = true;
      return index + static_cast<std::size_t>(before);
    }
    seen |= word;
  }
  for (; index < text.size(); ++index) {
    const auto c = static_cast<unsigned char>(text[index]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    seen |= c;
  }
  if ((seen & kHighBits) != 0) beyond_ascii = true;
  return index;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::uint32_t next_code_point(std::string_view text, std::size_t& index) {
  const Decoded d = decode_at(text, index);
  // A malformed sequence gives up one byte only, so that escapers show each stray byte.
  index += d.valid ? d.length : 1;
  return d.code_point;
}

void append_debug_quote(std::string& out, std::string_view text) {
  out += '"';
  std::size_t index = 0;
  while (index < text.size()) {
    index = append_plain_run(out, text, index, is_quote_plain);
    if (index == text.size()) break;
    const std::size_t start = index;
    const std::uint32_t cp = next_code_point(text, index);
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (is_invisible(cp)) {
      append_code_point_escape(out, cp);
    } else if (cp == 0xFFFD && index - start == 1) {
      append_utf8(out, cp);  // a malformed byte shows as the replacement character
    } else {
      out.append(text.substr(start, index - start));
    }
  }
  out += '"';
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quote(out, text);
  return out;
}

void append_inline_safe(std::string& out, std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const std::size_t run = index;
    // Every character written out has a byte below 0x20 or from 0x7F on, or is the
    // backslash.
    while (index + kWord <= text.size()) {
      const std::uint64_t word = word_at(text, index);
      if ((any_below(word, 0x20) | any_from_delete(word) | any_equal(word, '\\')) != 0) break;
      index += kWord;
    }
    out.append(text.substr(run, index - run));
    index = append_plain_run(out, text, index, is_inline_plain);
    if (index == text.size()) break;
    const std::size_t start = index;
    const std::uint32_t c = next_code_point(text, index);
    if (inline_writes_out(c)) {
      append_written_out(out, c);
    } else if (c == 0xFFFD && index - start == 1) {
      append_byte_escape(out, static_cast<unsigned char>(text[start]));
    } else {
      out.append(text.substr(start, index - start));
    }
  }
}

std::string inline_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_inline_safe(out, text);
  return out;
}

std::string to_lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    append_utf8(out, d.code_point);
    pos += d.length;
  }
  return out;
}

std::u32string to_code_points(std::string_view bytes) {
  std::u32string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    out += d.code_point;
    pos += d.length;
  }
  return out;
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace proto
}  // namespace zorl
