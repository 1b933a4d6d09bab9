// The shared text utilities: recognising UTF-8, replacing what is not UTF-8, debug quoting,
// the escaping of texts for the log and for the command line's output, cutting a text to a
// byte limit without splitting a character, the scans that look at eight bytes at a time,
// and the hexadecimal digits of a byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "proto/text.h"

namespace zorl::proto {
namespace {

TEST(Utf8Test, RecognisesUtf8) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\xC3", false},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(zorl::is_valid_utf8(text), valid) << text;
}

TEST(LossyUtf8Test, ReplacesEachMaximalIllFormedPartOnce) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xe2\x80\x94", "\xe2\x80\x94"},  // em dash, valid
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe2\x82", r},  // truncated three-byte sequence
      {"\xf0\x9f\x98"
       "x",
       r + "x"},                            // truncated four-byte sequence
      {"\xed\xa0\x80", r + r + r},          // an encoded surrogate
      {"\xc0\xaf", r + r},                  // an overlong form
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(to_lossy_utf8(bytes), expected) << bytes;
    EXPECT_EQ(zorl::is_valid_utf8(bytes), bytes == expected) << bytes;
  }
}

TEST(DebugQuoteTest, EscapesOnlyWhatWouldBreakTheLine) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u{80}\\u{9f}\xC2\xA0\""},
      {"\xC3\xA9/'\xF0\x9F\x98\x80", "\"\xC3\xA9/'\xF0\x9F\x98\x80\""},
      // Each stray byte of a cut sequence shows as U+FFFD of its own.
      {"a\xE2\x82"
       "b",
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quote(c.text), c.quoted);
}

// The word-at-a-time scans find the byte that needs care wherever it stands in a word,
// and in the bytes after the last whole word.
TEST(WordScanTest, FindsTheByteThatNeedsCareAtEveryPosition) {
  struct Case {
    std::string byte;
    bool ends_json_run;
    bool beyond_ascii;
    bool valid_utf8;
    std::string in_line;  // how append_inline_safe writes it
  };
  const std::vector<Case> cases = {
      {"\"", true, false, true, "\""},
      {"\\", true, false, true, "\\\\"},
      {std::string(1, '\0'), true, false, true, "\\x00"},
      {"\x1b", true, false, true, "\\x1b"},
      {"\n", true, false, true, "\\n"},
      {"\x1f", true, false, true, "\\x1f"},
      {" ", false, false, true, " "},
      {"~", false, false, true, "~"},
      {"\x7f", false, false, true, "\\x7f"},
      {"\xC2\x85", false, true, true, "\\u{85}"},
      {"\xC3\xA9", false, true, true, "\xC3\xA9"},
      {"\xE2\x80\xAE", false, true, true, "\\u{202e}"},
      {"\xFF", false, true, false, "\\xff"},
  };
  const std::string filler(19, 'a');
  for (const Case& c : cases) {
    const std::string name = debug_quote(c.byte);
    for (std::size_t at = 0; at <= filler.size(); ++at) {
      const std::string text = filler.substr(0, at) + c.byte + filler.substr(at);
      for (std::size_t from : {std::size_t{0}, std::size_t{3}}) {
        if (from > at) continue;
        bool beyond_ascii = false;
        EXPECT_EQ(json_plain_run_end(text, from, beyond_ascii), c.ends_json_run ? at : text.size())
            << name << " at " << at << " from " << from;
        EXPECT_EQ(beyond_ascii, c.beyond_ascii) << name << " at " << at;
      }
      EXPECT_EQ(zorl::is_valid_utf8(text), c.valid_utf8) << name << " at " << at;
      EXPECT_EQ(inline_safe(text), filler.substr(0, at) + c.in_line + filler.substr(at))
          << name << " at " << at;
    }
  }
}

// The rule for texts from outside, in the command line's output and in the log: a text
// shown inside a line cannot end that line, move the cursor, or reorder what follows it.
// Every control character and every bidirectional control is written out, a backslash is
// doubled and a stray byte is written as itself; all else stays as it is.
TEST(InlineSafeTest, WritesOutEveryControlAndEveryBidirectionalControl) {
  struct Case {
    std::string text;
    std::string shown;
  };
  std::vector<Case> cases = {
      {"", ""},
      {"plain text, caf\xC3\xA9 \xF0\x9F\x98\x80", "plain text, caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b]0;t\x07\x1b[2J\x08\x0c", "\\x1b]0;t\\x07\\x1b[2J\\x08\\x0c"},
      {std::string("\0\x01\x0b\x1f", 4), "\\x00\\x01\\x0b\\x1f"},
      {"\x7f\xC2\x80\xC2\x9F", "\\x7f\\u{80}\\u{9f}"},
      // The bidirectional controls: the Arabic letter mark, the left-to-right and
      // right-to-left marks, the embeddings, overrides and isolates and their ends.
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "\\u{61c}\\u{200e}\\u{200f}"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      // Their neighbours are ordinary characters: the Arabic semicolon, the zero-width
      // joiner of emoji sequences, the narrow no-break space, the no-break space.
      {"\xD8\x9B\xE2\x80\x8D\xE2\x80\xAF\xC2\xA0", "\xD8\x9B\xE2\x80\x8D\xE2\x80\xAF\xC2\xA0"},
      // A backslash is doubled, so that what looks like an escape and is typed as text
      // stays apart from the escape: the two characters \ n, a written-out line feed, a
      // right-to-left override spelt out.
      {"C:\\x", "C:\\\\x"},
      {"a\\nb", "a\\\\nb"},
      {"\\u{202e}\\x1b\\\\", "\\\\u{202e}\\\\x1b\\\\\\\\"},
      // A byte that is not part of UTF-8 is written out as the byte it is, so it stays
      // apart from the replacement character U+FFFD and from any other text.
      {"\xFF \xC3(\xE2\x82 \xEF\xBF\xBD", "\\xff \\xc3(\\xe2\\x82 \xEF\xBF\xBD"},
  };
  for (std::uint32_t c = 0; c < 0x20; ++c) {
    if (c == '\n' || c == '\r' || c == '\t') continue;
    char shown[8];
    std::snprintf(shown, sizeof shown, "\\x%02x", static_cast<unsigned>(c));
    cases.push_back({std::string(1, static_cast<char>(c)), shown});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(inline_safe(c.text), c.shown) << debug_quote(c.text);
    std::string appended = "kept ";
    append_inline_safe(appended, c.text);
    EXPECT_EQ(appended, "kept " + c.shown);
  }
}

// Two different texts never show the same, so a reader can tell every text back: pairs
// that differ only in a character and its written-out form, and every short text made of
// the pieces of escapes, the characters they stand for, a stray byte and U+FFFD.
TEST(InlineSafeTest, IsOneToOne) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"ADDR\n", "ADDR\\n"},
      {"a\rb", "a\\rb"},
      {"\t", "\\t"},
      {"\x1b[2J", "\\x1b[2J"},
      {"x\xE2\x80\xAE", "x\\u{202e}"},
      {std::string("\0", 1), "\\x00"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xFF", "\\xff"},
  };
  for (const auto& [a, b] : pairs) EXPECT_NE(inline_safe(a), inline_safe(b)) << inline_safe(a);

  const std::vector<std::string> pieces = {
      "\\", "n", "\n", "x", "1", "b", "\x1b", "u{", "\xFF", "\xEF\xBF\xBD", "\xE2\x80\xAE"};
  std::vector<std::string> texts = {""};
  for (std::size_t from = 0, length = 1; length <= 3; ++length) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i) {
      for (const auto& piece : pieces) texts.push_back(texts[i] + piece);
    }
    from = to;
  }
  std::map<std::string, std::string> shown;  // each showing, with the text that gave it
  for (const auto& text : texts) {
    const auto [at, fresh] = shown.emplace(inline_safe(text), text);
    if (!fresh && at->second != text) {
      ADD_FAILURE() << debug_quote(text) << " and " << debug_quote(at->second) << " both show as "
                    << at->first;
    }
  }
}

// Two lower-case digits, the high one first, also for a byte below 0x10, whether written
// in place or appended.
TEST(HexByteTest, WritesTwoLowerCaseDigitsHighFirst) {
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0x00, "00"}, {0x07, "07"}, {0x1f, "1f"}, {0xa5, "a5"}, {0xf0, "f0"}, {0xff, "ff"},
  };
  for (const auto& [byte, digits] : cases) {
    char written[3] = {'-', '-', '-'};
    EXPECT_EQ(write_hex_byte(written, byte), written + 2);
    EXPECT_EQ(std::string(written, 3), digits + "-") << int{byte};
    std::string appended = "x";
    append_hex_byte(appended, byte);
    EXPECT_EQ(appended, "x" + digits) << int{byte};
  }
}

TEST(Utf8PrefixTest, CutsOnlyBetweenCharacters) {
  struct Case {
    std::string text;
    std::string prefix;
  };
  const std::string fifteen = "abcdefghijklmno";
  const Case cases[] = {
      {"", ""},
      {"short", "short"},
      {fifteen + "p", fifteen + "p"},
      {fifteen + "pq", fifteen + "p"},
      {fifteen + "\xC3\xA9", fifteen},                   // é would end at byte 17
      {fifteen + "p\xC3\xA9", fifteen + "p"},            // é starts right after the limit
      {"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"},  // € spans bytes 15 to 17
      {fifteen + "\xF0\x9F\x98\x80", fifteen},           // a four-byte character
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_prefix(c.text, 16), c.prefix) << c.text;
}

}  // namespace
}  // namespace zorl::proto
