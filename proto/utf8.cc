/*
 * Checks, decodes and encodes UTF-8 held in byte strings. is_valid_utf8 rejects bad input by
 * lead-byte ranges and by narrowing the first continuation byte, without building code points.
 * sequence_length decodes one sequence and rejects bad values after decoding. next_code_point uses
 * it to read text one code point at a time, and append_utf8 writes a code point back out; none of
 * them share state.
 */
#include "proto/utf8.h"

namespace zorl {

bool is_valid_utf8(std::string_view text) {
  // Read as unsigned bytes so the range tests compare values 0..255 rather than possibly negative
  // chars.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // end - p counts the lead byte too, so a sequence needs extra + 1 bytes; e.g. lead 0xE2 with
    // only two bytes left fails here.
    if (end - p <= extra) return false;
    // lo..hi always lies within 0x80..0xBF, so this one test also checks the continuation pattern;
    // E0 80 80 fails since 0x80 < 0xA0.
    if (p[1] < lo || p[1] > hi) return false;
    for (int k = 2; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace zorl

namespace zorl::proto {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at `index`, or 0 when malformed.
std::size_t sequence_length(std::string_view text, std::size_t index, std::uint32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(index);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length;
  std::uint32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (index + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(index + i);
    if ((c & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (c & 0x3F);
  }
  if (code_point < min || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

}  // namespace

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

// Expects index < text.size(). A malformed sequence consumes only its first byte, so a truncated
// E2 82 at the end yields two U+FFFD, one per byte.
std::uint32_t next_code_point(std::string_view text, std::size_t& index) {
  std::uint32_t code_point;
  const std::size_t length = sequence_length(text, index, code_point);
  if (length == 0) {
    ++index;
    return kReplacement;
  }
  index += length;
  return code_point;
}

}  // namespace zorl::proto
