// Tool arguments: any JSON the peer may send as "arguments" decodes into each of the 17
// tools' requests, or fails with the invalid-parameters error, without a fault. On the
// way, the server's message reader takes exactly what the JSON library's parser takes,
// building the same tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "link/tools/argument_parsing.h"
#include "link/tools/tool_catalog.h"
#include "link/wire/json_tree.h"
#include "tests/support/library_message_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zorl::fuzz::check;
  static const std::vector<zorl::tools::Route> routes = zorl::tools::tool_routes();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read as the server reads a message, and handed on as the dispatch does: an object.
  std::optional<nlohmann::json> arguments = zorl::wire::read_message(text);
  std::optional<nlohmann::json> library = zorl::testing::LibraryMessageReader::read(text);
  check(arguments.has_value() == library.has_value(), "accepted by one reader only");
  if (arguments) check(zorl::testing::same_tree(*arguments, *library), "read differently");
  if (!arguments || !arguments->is_object()) return 0;
  for (const zorl::tools::Route& route : routes) {
    std::optional<zorl::wire::RpcError> error = route.refusal(arguments);
    // A tool without arguments takes any object: unknown members are skipped.
    if (route.name == "wallet_sessions") check(!error);
    if (error) {
      check(error->code == zorl::wire::kInvalidParams);
      check(error->message.starts_with("failed to deserialize parameters: "));
    }
  }
  return 0;
}
