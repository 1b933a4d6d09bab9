// What the server publishes about itself and its tools.

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/tools/tool_catalog.h"
#include "link/tools/tool_server.h"
#include "tests/support/golden.h"

namespace zorl::tools {
namespace {

using nlohmann::json;

// The document as it is published, pretty-printed, against its golden file.
void expect_golden(const json& document, const std::string& name) {
  // Pretty-printed with two-space indents and a final newline, the form the golden files are kept
  // in.
  zorl::testing::expect_golden(document.dump(2) + "\n", "tools/golden/" + name);
}

TEST(ToolServerTest, ListsEveryToolSortedByNameWithItsSchema) {
  ToolServer server;
  expect_golden(server.list_tools(), "tools_list.json");
}

TEST(ToolServerTest, InitializeResultCarriesTheInstructions) {
  ToolServer server;
  const json info = server.get_info();
  expect_golden(info, "initialize.json");
  // The instructions are pinned to their exact length and must stay a single line.
  const std::string instructions = info.at("instructions");
  EXPECT_EQ(instructions.size(), 1382u);
  EXPECT_EQ(instructions.find('\n'), std::string::npos);
}

TEST(ToolServerTest, EveryServerPublishesTheSameShareableDocuments) {
  // A server made directly and one from server_factory must publish equal tool lists, and two
  // calls to tool_routes must give equal schemas for the same route.
  EXPECT_EQ(ToolServer().list_tools(), server_factory()->list_tools());
  EXPECT_EQ(tool_routes()[1].input_schema, tool_routes()[1].input_schema);
}

// Admitting null is only ever said with "nullable": no type array, no "null" type.
TEST(ToolServerTest, SchemasNeverNameTheNullType) {
  // Held in a std::function so the lambda can call itself; where is a slash-joined path starting
  // at the tool's name, shown on any failure.
  std::function<void(const json&, const std::string&)> check = [&](const json& node,
                                                                   const std::string& where) {
    if (node.is_object()) {
      // Every object met is checked, at any depth: its type must be a single string, never an
      // array of types and never "null".
      if (auto type = node.find("type"); type != node.end()) {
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

}  // namespace
}  // namespace zorl::tools
