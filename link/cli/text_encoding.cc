/*
 * Reads bytes as UTF-8 one sequence at a time, substituting U+FFFD for each ill-formed part,
 * either to rebuild a valid UTF-8 string or to list code points.
 */
#include "link/cli/text_encoding.h"

#include <cstddef>

namespace zorl::cli {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed
  bool valid;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Decodes the sequence starting at `pos`. An ill-formed sequence consumes only its
// maximal prefix that could still have begun a well-formed one (at least one byte).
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
    // These narrowed second-byte ranges come from UTF-8 itself: they refuse overlong three-byte
    // forms and the surrogates.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    continuation_count = 3;
    value = lead & 0x07;
    // Likewise for four bytes: no overlong forms and nothing above U+10FFFF.
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    // Continuation bytes, 0xC0, 0xC1 and leads above 0xF4 never start a sequence: each is one byte
    // and one replacement.
    return {kReplacement, 1, false};
  }

  for (std::size_t k = 1; k <= continuation_count; ++k) {
    // A truncated or broken sequence consumes the lead and the k - 1 good continuations before it,
    // so the offending byte is read again as a new start.
    if (pos + k >= bytes.size()) return {kReplacement, k, false};
    const auto byte = static_cast<unsigned char>(bytes[pos + k]);
    const unsigned char low = k == 1 ? second_low : 0x80;
    const unsigned char high = k == 1 ? second_high : 0xBF;
    if (!in_range(byte, low, high)) return {kReplacement, k, false};
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, continuation_count + 1, true};
}

}  // namespace

std::string to_lossy_utf8(std::string_view bytes) {
  // Valid input is returned as it is, skipping the re-encoding.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    proto::append_utf8(out, d.code_point);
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

}  // namespace zorl::cli
