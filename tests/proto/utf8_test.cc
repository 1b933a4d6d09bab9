// Recognising UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "proto/utf8.h"

namespace zorl::proto {
namespace {

// Only well-formed texts pass. The empty text passes, while a cut sequence, an overlong form, a
// surrogate and anything above U+10FFFF fail.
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

}  // namespace
}  // namespace zorl::proto
