// Quoting of texts for debug renderings and log fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/debug_text.h"

namespace zorl::proto {
namespace {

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
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quote(c.text), c.quoted);
}

}  // namespace
}  // namespace zorl::proto
