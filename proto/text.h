#pragma once
// Text utilities shared by every layer: UTF-8 reading and writing, the quoting used by
// debug renderings and log fields, the escaping that keeps texts from driving a terminal,
// and the operating system's error text. Pure functions, so that the protocol library at
// the bottom of the tree can hold them and everything above can use them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorl {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

namespace proto {

// Writes the two lower-case hexadecimal digits of `byte`, the high one first, at `out`;
// returns the place after them.
inline char* write_hex_byte(char* out, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out[0] = kDigits[byte >> 4];
  out[1] = kDigits[byte & 0x0F];
  return out + 2;
}

// Appends the two digits of `byte` as `write_hex_byte` writes them.
inline void append_hex_byte(std::string& out, std::uint8_t byte) {
  char digits[2];
  write_hex_byte(digits, byte);
  out.append(digits, sizeof digits);
}

// Appends the UTF-8 form of a code point (U+0000..U+10FFFF, surrogates excluded).
void append_utf8(std::string& out, std::uint32_t code_point);

// Decodes the code point starting at `index` and advances past it; a malformed sequence
// yields U+FFFD and advances by one byte.
std::uint32_t next_code_point(std::string_view text, std::size_t& index);

// Appends the bytes from `index` on for which `plain` holds, up to the first that does
// not; returns the index after them. Escapers copy the common characters in runs this
// way and look at the others one code point at a time.
template <class Plain>
std::size_t append_plain_run(std::string& out, std::string_view text, std::size_t index,
                             Plain plain) {
  std::size_t end = index;
  while (end < text.size() && plain(text[end])) ++end;
  out.append(text.data() + index, end - index);
  return end;
}

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD (one replacement per
// maximal ill-formed subpart), for showing a word that is not valid UTF-8, such as a
// command-line word, which arrives as raw bytes from the operating system.
std::string to_lossy_utf8(std::string_view bytes);

// The Unicode code points of the bytes, read as `to_lossy_utf8` reads them.
std::u32string to_code_points(std::string_view bytes);

// The end of the run of bytes from `index` on that a JSON string holds as they are: up
// to the first quote, backslash or control character, else the end of the text. Sets
// `beyond_ascii` when a byte of the run is beyond ASCII (and leaves it alone otherwise).
// Every text read or written as JSON passes here, so it looks at eight bytes at a time.
std::size_t json_plain_run_end(std::string_view text, std::size_t index, bool& beyond_ascii);

// The longest prefix of `text` that is at most `max_bytes` bytes long and ends on a
// character boundary; the whole text when it is short enough.
inline std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // A byte of the form 10xxxxxx continues the character before it: cutting there would
  // leave that character incomplete.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Quoting of texts for debug renderings, log fields and failure displays: the text between
// double quotes, with \" \\ \n \r \t \0 escaped, other control characters (below 0x20,
// 0x7f and U+0080..U+009F) and invisible formatting characters (zero-width and direction
// marks, line separators, byte order mark) as \u{hex}, everything else as it is; a byte
// that is not UTF-8 shows as U+FFFD. The result stays on one line.
std::string debug_quote(std::string_view text);

// Appends the quoted form to `out`.
void append_debug_quote(std::string& out, std::string_view text);

// The escaping of texts that came from elsewhere (a client, the TUI, a dApp, the command
// line) wherever they are shown inside a line: the command line's text output and usage
// errors, and the messages and plain field values of the log. Appends the text with every
// control character, every bidirectional control and the backslash written out. Backslash,
// line feed, carriage return and tab become "\\", "\n", "\r" and "\t"; the other
// characters below 0x20 and DEL "\x00".."\x1f" and "\x7f"; U+0080..U+009F "\u{80}".."\u{9f}";
// the bidirectional controls U+061C, U+200E, U+200F, U+202A..U+202E and U+2066..U+2069
// "\u{61c}", "\u{202e}" and the like; a byte that is no part of a UTF-8 character "\x80"..
// "\xff" with its value. Everything else is unchanged. So the text stays inside the line
// it is put in: it cannot begin a line, move the cursor, drive the terminal or reorder
// what follows it. And the escaping is one to one: every backslash shown begins an escape,
// so two different texts never show the same, and each can be read back.
void append_inline_safe(std::string& out, std::string_view text);

// The same, as a text of its own.
std::string inline_safe(std::string_view text);

// The operating system's text for error number `code`, with the number: "Broken pipe
// (os error 32)".
std::string os_error_text(int code);

}  // namespace proto
}  // namespace zorl
