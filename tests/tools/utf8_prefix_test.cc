// Cutting a text to a byte limit without splitting a character.

#include <string>

#include <gtest/gtest.h>

#include "link/tools/utf8_prefix.h"

namespace zorl::tools {
namespace {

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
      {fifteen + "\xC3\xA9", fifteen},              // é would end at byte 17
      {fifteen + "p\xC3\xA9", fifteen + "p"},       // é starts right after the limit
      {"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"},  // € spans bytes 15 to 17
      {fifteen + "\xF0\x9F\x98\x80", fifteen},     // a four-byte character
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_prefix(c.text, 16), c.prefix) << c.text;
}

}  // namespace
}  // namespace zorl::tools
