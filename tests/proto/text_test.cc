// The shared text utilities: recognising UTF-8, replacing what is not UTF-8, debug quoting,
// cutting a text to a byte limit without splitting a character.

#include <gtest/gtest.h>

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
