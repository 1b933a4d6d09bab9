// The access token: which texts make one (a token that is set is never taken for no
// token), that a failure never shows it, and what it matches.

#include <stdlib.h>

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "link/http/access_token.h"
#include "link/runtime/serve_error.h"

namespace zorl::http {
namespace {

using runtime::ServeError;

const std::string kRefusal =
    R"(InvalidInput("ZORL_HTTP_TOKEN must be at least 16 visible ASCII characters (no spaces )"
    R"(or control characters); unset it to serve only this machine's clients"))";

TEST(AccessToken, TakesOnlyLongTextsOfVisibleCharacters) {
  struct Case {
    const char* name;
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"one byte", "x", false},
      {"one byte short", "0123456789abcde", false},
      {"the minimum", "0123456789abcdef", true},
      {"long, every visible character",
       "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstu"
       "vwxyz{|}~",
       true},
      {"a space inside", "0123456789 abcdef", false},
      {"a space after", "0123456789abcdef ", false},
      {"a tab", "0123456789\tabcdef", false},
      {"a line feed", "0123456789abcdef\n", false},
      {"a NUL", std::string("0123456789\0abcdef", 17), false},
      {"DEL", "0123456789abcdef\x7f", false},
      {"beyond ASCII", "0123456789abcdef\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = AccessToken::from_text(c.text);
    ASSERT_EQ(std::holds_alternative<AccessToken>(made), c.taken);
    if (c.taken) {
      EXPECT_TRUE(std::get<AccessToken>(made).matches(c.text));
    } else {
      EXPECT_EQ(runtime::debug_text(std::get<ServeError>(made)), kRefusal);
    }
  }
}

TEST(AccessToken, MatchesItselfAlone) {
  const std::string secret = "0123456789abcdefXYZ";
  const AccessToken token = std::get<AccessToken>(AccessToken::from_text(secret));
  struct Case {
    std::string presented;
    bool matches;
  };
  const Case cases[] = {
      {secret, true},
      {"", false},
      {"0", false},
      {secret.substr(0, secret.size() - 1), false},
      {secret + "Z", false},
      {secret + secret, false},  // the token repeated, as a comparison that wraps would see
      {"1123456789abcdefXYZ", false},
      {"0123456789abcdefXYz", false},
      {"0123456789ABCDEFXYZ", false},
      {std::string(secret.size(), '\0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(token.matches(c.presented), c.matches) << c.presented;
}

// Set is set: an empty or unfit value refuses to start instead of serving without one.
TEST(AccessToken, ComesFromTheEnvironmentOnlyWhenSet) {
  const char* saved = std::getenv("ZORL_HTTP_TOKEN");
  const std::optional<std::string> kept = saved ? std::optional<std::string>(saved) : std::nullopt;

  ::unsetenv("ZORL_HTTP_TOKEN");
  auto none = AccessToken::from_environment();
  ASSERT_TRUE(std::holds_alternative<std::optional<AccessToken>>(none));
  EXPECT_FALSE(std::get<std::optional<AccessToken>>(none));

  ::setenv("ZORL_HTTP_TOKEN", "", 1);
  auto empty = AccessToken::from_environment();
  ASSERT_TRUE(std::holds_alternative<ServeError>(empty));
  EXPECT_EQ(runtime::debug_text(std::get<ServeError>(empty)), kRefusal);

  ::setenv("ZORL_HTTP_TOKEN", "0123456789abcdef", 1);
  auto set = AccessToken::from_environment();
  ASSERT_TRUE(std::holds_alternative<std::optional<AccessToken>>(set));
  ASSERT_TRUE(std::get<std::optional<AccessToken>>(set));
  EXPECT_TRUE(std::get<std::optional<AccessToken>>(set)->matches("0123456789abcdef"));

  if (kept) {
    ::setenv("ZORL_HTTP_TOKEN", kept->c_str(), 1);
  } else {
    ::unsetenv("ZORL_HTTP_TOKEN");
  }
}

}  // namespace
}  // namespace zorl::http
