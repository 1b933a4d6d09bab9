// The shared text utilities: recognising UTF-8, replacing what is not UTF-8, debug quoting,
// the escaping of texts for the log and for the command line's output, cutting a text to a
// byte limit without splitting a character, and the scans that look at eight bytes at a
// time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
    std::string terminal;  // how append_terminal_safe writes it
    std::string in_line;   // how append_inline_safe writes it
  };
  const std::vector<Case> cases = {
      {"\"", true, false, true, "\"", "\""},
      {"\\", true, false, true, "\\", "\\"},
      {std::string(1, '\0'), true, false, true, std::string(1, '\0'), "\\x00"},
      {"\x1b", true, false, true, "\\x1b", "\\x1b"},
      {"\n", true, false, true, "\n", "\\n"},
      {"\x1f", true, false, true, "\x1f", "\\x1f"},
      {" ", false, false, true, " ", " "},
      {"~", false, false, true, "~", "~"},
      {"\x7f", false, false, true, "\\x7f", "\\x7f"},
      {"\xC2\x85", false, true, true, "\\u{85}", "\\u{85}"},
      {"\xC3\xA9", false, true, true, "\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x80\xAE", false, true, true, "\xE2\x80\xAE", "\\u{202e}"},
      {"\xFF", false, true, false, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  const std::string filler(19, 'a');
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= filler.size(); ++at) {
      const std::string text = filler.substr(0, at) + c.byte + filler.substr(at);
      for (std::size_t from : {std::size_t{0}, std::size_t{3}}) {
        if (from > at) continue;
        bool beyond_ascii = false;
        EXPECT_EQ(json_plain_run_end(text, from, beyond_ascii), c.ends_json_run ? at : text.size())
            << c.terminal << " at " << at << " from " << from;
        EXPECT_EQ(beyond_ascii, c.beyond_ascii) << c.terminal << " at " << at;
      }
      EXPECT_EQ(zorl::is_valid_utf8(text), c.valid_utf8) << c.terminal << " at " << at;
      std::string shown;
      append_terminal_safe(shown, text);
      EXPECT_EQ(shown, filler.substr(0, at) + c.terminal + filler.substr(at)) << at;
      EXPECT_EQ(inline_safe(text), filler.substr(0, at) + c.in_line + filler.substr(at)) << at;
    }
  }
}

// The command line's rule: a text shown inside a line of output cannot end that line,
// move the cursor, or reorder what follows it. Every control character and every
// bidirectional control is written out; all else stays as it is.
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
      // A backslash stays itself; a byte that is not UTF-8 shows as U+FFFD.
      {"C:\\x\xFF", "C:\\x\xEF\xBF\xBD"},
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

// The log keeps its own rule: line feed, carriage return, tab and the other C0 controls
// but ESC, BEL, BS and FF pass, and so do the bidirectional controls.
TEST(TerminalSafeTest, LeavesWhatTheLogLeaves) {
  const std::string text = "a\nb\rc\td\x01\x0b\xE2\x80\xAE\xD8\x9C";
  std::string shown;
  append_terminal_safe(shown, text);
  EXPECT_EQ(shown, text);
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
