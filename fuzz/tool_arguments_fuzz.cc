// Tool arguments: any JSON the peer may send as "arguments" decodes into each of the 17
// tools' inputs, or fails with the invalid-parameters error, without a fault.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "link/mcp/jsonrpc.h"
#include "link/tools/argument_parsing.h"
#include "link/tools/tool_inputs.h"

namespace {

using zorl::fuzz::check;

using namespace zorl::tools;

template <class Input>
void parse_as(const std::optional<nlohmann::json>& arguments) {
  std::variant<Input, RpcError> parsed = parse_tool_arguments<Input>(arguments);
  if (const auto* error = std::get_if<RpcError>(&parsed)) {
    check(error->code == kInvalidParams);
    check(error->message.starts_with("failed to deserialize parameters: "));
  }
}

template <class... Inputs>
void parse_as_each(const std::optional<nlohmann::json>& arguments) {
  (parse_as<Inputs>(arguments), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read as the server reads a message, and handed on as the dispatch does: an object.
  std::optional<nlohmann::json> arguments = zorl::mcp::read_message(text);
  if (!arguments || !arguments->is_object()) return 0;
  parse_as_each<WalletReceiveInput, WalletSendInput, WalletListInput, RequestSlkInput,
                GetSlkInfoInput, WalletTokenListInput, WalletTokenSendInput, WalletDetailsInput,
                WalletBalanceInput, WalletTransactionsInput, AddressBookListInput,
                AddressBookAddInput, SlkRevokeInput, WalletSwapInput, WcConnectInput,
                WcDisconnectInput>(arguments);
  // An input without members takes any object: unknown members are skipped.
  check(std::holds_alternative<WcSessionsInput>(parse_tool_arguments<WcSessionsInput>(arguments)));
  return 0;
}
