// What the server publishes about itself and its tools, and the small text helpers.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/tools/input_schema.h"
#include "link/tools/reply_texts.h"
#include "link/tools/tool_inputs.h"
#include "link/tools/tool_server.h"
#include "proto/text.h"

namespace zorl::tools {
namespace {

using nlohmann::json;

// Compares `document`, pretty-printed, with a golden file; ZORL_UPDATE_GOLDEN=1 rewrites the
// file instead.
void expect_golden(const json& document, const std::string& name) {
  // ZORL_TEST_DATA must be defined at compile time as a string naming the test data directory.
  const std::string path = std::string(ZORL_TEST_DATA) + "/tools/golden/" + name;
  // An indent of 2 plus one final line feed is exactly the stored form, so a freshly rewritten
  // file compares equal on the next run.
  const std::string text = document.dump(2) + "\n";
  // Only the exact value "1" rewrites the file. In that mode nothing is compared and the test
  // passes.
  if (const char* update = std::getenv("ZORL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path) << text;
    return;
  }
  std::ifstream file(path);
  // A failed ASSERT returns from expect_golden only; the calling tests end there anyway, since
  // nothing follows the call.
  ASSERT_TRUE(file) << "missing golden file " << path;
  std::stringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(text, golden.str()) << "differs from " << path;
}

TEST(ToolServerTest, ListsEveryToolSortedByNameWithItsSchema) {
  ToolServer server;
  expect_golden(server.list_tools(), "tools_list.json");
}

TEST(ToolServerTest, InitializeResultCarriesTheInstructions) {
  ToolServer server;
  const json info = server.get_info();
  expect_golden(info, "initialize.json");
  const std::string instructions = info.at("instructions");
  // Pins the instructions to exactly 1382 bytes on a single line, alongside the golden comparison.
  EXPECT_EQ(instructions.size(), 1382u);
  EXPECT_EQ(instructions.find('\n'), std::string::npos);
}

TEST(ToolServerTest, EveryServerPublishesTheSameShareableDocuments) {
  EXPECT_EQ(ToolServer().list_tools(), server_factory()->list_tools());
  // Equal addresses show input_schema hands out one shared object per input type rather than a
  // fresh schema per call.
  EXPECT_EQ(&input_schema<WalletSendInput>(), &input_schema<WalletSendInput>());
}

// Admitting null is only ever said with "nullable": no type array, no "null" type.
TEST(ToolServerTest, SchemasNeverNameTheNullType) {
  // std::function rather than auto lets the lambda call itself through the captured reference.
  std::function<void(const json&, const std::string&)> check = [&](const json& node,
                                                                   const std::string& where) {
    if (node.is_object()) {
      if (auto type = node.find("type"); type != node.end()) {
        // Requiring a string rules out type arrays, such as one that lists null beside another
        // type.
        EXPECT_TRUE(type->is_string()) << where;
        EXPECT_NE(*type, "null") << where;
      }
      for (const auto& [key, value] : node.items()) check(value, where + "/" + key);
    } else if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) check(node[i], where + "/" + std::to_string(i));
    }
  };
  const json list = ToolServer().list_tools();
  for (const json& tool : list.at("tools")) {
    check(tool.at("inputSchema"), tool.at("name").get<std::string>());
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
      {fifteen + "\xC3\xA9", fifteen},              // é would end at byte 17
      {fifteen + "p\xC3\xA9", fifteen + "p"},       // é starts right after the limit
      {"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"},  // € spans bytes 15 to 17
      {fifteen + "\xF0\x9F\x98\x80", fifteen},     // a four-byte character
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
  };
  // 16 is the byte limit. Fifteen bytes plus é would end at byte 17, so the cut keeps 15. Nine é
  // make 18 bytes, of which 8 whole characters (16 bytes) fit.
  for (const Case& c : cases) EXPECT_EQ(proto::utf8_prefix(c.text, 16), c.prefix) << c.text;
}

TEST(PlatformFeeTest, BasisPointsAsShortestPercentage) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {1, "0.01"}, {5, "0.05"},   {20, "0.2"},        {50, "0.5"},
      {100, "1"},  {125, "1.25"}, {1000, "10"},       {65535, "655.35"},
  };
  for (const auto& [bps, percent] : cases) {
    EXPECT_EQ(percent_from_basis_points(bps), percent) << bps;
  }
}

}  // namespace
}  // namespace zorl::tools
