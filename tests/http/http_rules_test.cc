// The pure rules of the HTTP transport: origins, content negotiation, event text and
// session names.

#include <bitset>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/http/event_stream_text.h"
#include "link/http/media_types.h"
#include "link/http/origin_check.h"
#include "link/http/session_id.h"

namespace zorl::http {
namespace {

// The host must be loopback as a whole, while case, a numeric port and either IPv6 spelling of ::1
// are allowed, and any address in 127/8 counts. Lookalike hosts, userinfo, a non-numeric port,
// "null", a host with no scheme and an empty string are all refused.
TEST(OriginCheck, AcceptsLoopbackHostsOnly) {
  struct Case {
    std::string origin;
    bool loopback;
  };
  const Case cases[] = {
      {"http://localhost", true},
      {"http://localhost:3000", true},
      {"https://LOCALHOST:8443", true},
      {"http://127.0.0.1:8000", true},
      {"http://127.200.3.4", true},
      {"http://[::1]:8000", true},
      {"http://[0:0:0:0:0:0:0:1]", true},
      {"http://evil.example", false},
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://128.0.0.1", false},
      {"http://0.0.0.0:8000", false},
      {"http://[::2]", false},
      {"http://user@localhost", false},
      {"http://localhost:abc", false},
      {"null", false},
      {"localhost", false},
      {"", false},
      // The host is judged whole: nothing after an embedded NUL is overlooked.
      {std::string("http://127.0.0.1\0.evil", 22), false},
      {std::string("http://[::1\0.evil]", 18), false},
      {std::string("http://localhost\0.evil", 22), false},
      {std::string("http://127.0.0.1:80\0", 20), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_origin(c.origin), c.loopback) << c.origin;
}

TEST(MediaTypes, ChoosesTheAnswerFormFromAccept) {
  struct Case {
    std::string accept;
    std::optional<AnswerForm> form;
  };
  const Case cases[] = {
      {"application/json, text/event-stream", AnswerForm::EventStream},
      {"text/event-stream, application/json", AnswerForm::EventStream},
      {"application/json", AnswerForm::Json},
      {"text/event-stream", AnswerForm::EventStream},
      {"Application/JSON; charset=utf-8", AnswerForm::Json},
      {"application/json;q=1, text/event-stream;q=0.5", AnswerForm::Json},
      {"application/json;q=0.2, text/event-stream", AnswerForm::EventStream},
      {"*/*", AnswerForm::Json},
      {"text/*", AnswerForm::EventStream},
      {"application/json, text/event-stream;q=0", AnswerForm::Json},
      {"text/html", std::nullopt},
      {"application/json;q=0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(preferred_answer_form(c.accept), c.form) << c.accept;

  // A wildcard accepts the stream, but naming it at q=0 does not.
  EXPECT_TRUE(accepts_event_stream("text/event-stream"));
  EXPECT_TRUE(accepts_event_stream("*/*"));
  EXPECT_FALSE(accepts_event_stream("application/json"));
  EXPECT_FALSE(accepts_event_stream("text/event-stream;q=0"));
}

// Case, surrounding spaces and parameters are ignored, but the type must match whole, so
// "application/jsonx" is refused.
TEST(MediaTypes, RecognisesJsonContent) {
  EXPECT_TRUE(is_json_content_type("application/json"));
  EXPECT_TRUE(is_json_content_type("application/json; charset=utf-8"));
  EXPECT_TRUE(is_json_content_type(" Application/Json "));
  EXPECT_FALSE(is_json_content_type("text/plain"));
  EXPECT_FALSE(is_json_content_type("application/jsonx"));
  EXPECT_FALSE(is_json_content_type(""));
}

// An event id is written "stream-index", so {7, 1} becomes "7-1". The opening block carries an id
// only when a position is given. Data holding a newline is split into one "data:" line per line.
TEST(EventStreamText, WritesBlocksAndReadsIdsBack) {
  EXPECT_EQ(opening_block(EventPosition{7, 0}), "id: 7-0\nretry: 3000\n\n");
  EXPECT_EQ(opening_block(std::nullopt), "retry: 3000\n\n");
  EXPECT_EQ(message_event(EventPosition{7, 1}, R"({"a":1})"), "id: 7-1\ndata: {\"a\":1}\n\n");
  EXPECT_EQ(message_event(EventPosition{2, 1}, "x\ny"), "id: 2-1\ndata: x\ndata: y\n\n");
  EXPECT_EQ(keep_alive_comment().front(), ':');

  // A round trip: the text written for {12, 3} must parse back to the same two numbers.
  auto position = parse_event_id(event_id(EventPosition{12, 3}));
  ASSERT_TRUE(position);
  EXPECT_EQ(position->stream, 12u);
  EXPECT_EQ(position->index, 3u);
  // Refused are a missing half, a leading sign or empty stream, letters, trailing characters and a
  // doubled dash.
  for (const char* bad : {"", "7", "7-", "-1", "a-1", "7-1x", "7--1"}) {
    EXPECT_FALSE(parse_event_id(bad)) << bad;
  }
}

TEST(SessionId, IsLongRandomAndVisibleAscii) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = new_session_id();
    ASSERT_TRUE(id);
    // 32 lowercase hex digits carry 128 bits; 100 names with no repeat show they are not fixed or
    // reused.
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Each of the 128 bits of a name is a random bit of its own: it takes both values, and it
// agrees with every other bit about as often as it differs. Bits filled in, copied or
// derived from fewer random bytes (8 of them, spread over 32 digits) would not. Names from
// a working source fail this about once in 10^26 runs.
TEST(SessionId, EveryBitIsARandomBitOfItsOwn) {
  constexpr int kNames = 256;
  constexpr int kBits = 128;
  // For a fair bit over 256 names, the count of ones has mean 128 and standard deviation 8. The
  // bound of 40, and 216 above, sits 11 deviations out, so only a biased or copied bit lands
  // outside it.
  constexpr int kFewestAgreeing = 40;
  constexpr int kMostAgreeing = kNames - kFewestAgreeing;
  std::vector<std::bitset<kBits>> names;
  for (int i = 0; i < kNames; ++i) {
    auto id = new_session_id();
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 32u);
    std::bitset<kBits> bits;
    for (int digit = 0; digit < 32; ++digit) {
      // Each digit adds four bits, lowest first: a leading 'a' (1010) sets bits 0 to 3 to 0, 1, 0,
      // 1.
      const unsigned value = std::stoul(id->substr(digit, 1), nullptr, 16);
      for (int bit = 0; bit < 4; ++bit) bits[4 * digit + bit] = (value >> bit) & 1;
    }
    names.push_back(bits);
  }
  for (int a = 0; a < kBits; ++a) {
    int ones = 0;
    for (const auto& name : names) ones += name[a];
    ASSERT_GE(ones, kFewestAgreeing) << "bit " << a;
    ASSERT_LE(ones, kMostAgreeing) << "bit " << a;
    // Every pair is checked, 128·127/2 = 8128 of them. A bit copied from another would agree in
    // all 256 names, and a negated one in none.
    for (int b = a + 1; b < kBits; ++b) {
      int agreeing = 0;
      for (const auto& name : names) agreeing += name[a] == name[b];
      ASSERT_GE(agreeing, kFewestAgreeing) << "bits " << a << " and " << b;
      ASSERT_LE(agreeing, kMostAgreeing) << "bits " << a << " and " << b;
    }
  }
}

}  // namespace
}  // namespace zorl::http
