// How alike two names are, for the "a similar name exists" tips of usage errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/cli/similarity.h"

namespace zorl::cli {
namespace {

// Every pair is checked in both argument orders, so the function must be symmetric. The 1e-6
// tolerance fits expected values rounded to six decimals. Two empty strings give 1.0, while one
// empty string gives 0.0. The comparison is case-sensitive, so "HTTP" against "http" gives 0.0.
// For "MARTHA" against "MARHTA", all 6 letters match with one transposition: (6/6 + 6/6 + 5/6) / 3
// = 0.944444.
TEST(Similarity, JaroMatchesKnownValues) {
  struct Case {
    std::string a;
    std::string b;
    double expected;
  };
  const std::vector<Case> cases = {
      {"", "", 1.0},
      {"a", "", 0.0},
      {"stdio", "stdio", 1.0},
      {"HTTP", "http", 0.0},
      {"MARTHA", "MARHTA", 0.944444},
      {"DIXON", "DICKSONX", 0.766667},
      {"JELLYFISH", "SMELLYFISH", 0.896296},
      {"stdoi", "stdio", 0.933333},
      {"walet", "wallet", 0.944444},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-6) << c.a << " / " << c.b;
    EXPECT_NEAR(jaro_similarity(c.b, c.a), c.expected, 1e-6) << c.b << " / " << c.a;
  }
}

// similar_names keeps qualifying candidates in input order and drops "list" and "swap" for
// "token". most_similar_name returns "" when no candidate passes the threshold.
TEST(Similarity, KeepsCandidatesAboveTheThresholdInTheirOrder) {
  const std::vector<std::string> names = {"list", "token-list", "token-send", "swap"};
  EXPECT_EQ(similar_names("token", names), (std::vector<std::string>{"token-list", "token-send"}));
  EXPECT_EQ(most_similar_name("token-lst", names), "token-list");
  EXPECT_EQ(most_similar_name("xyz", names), "");
}

}  // namespace
}  // namespace zorl::cli
