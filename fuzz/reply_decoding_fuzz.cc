// TUI replies: any UTF-8 line decodes to a reply or fails with a message, without a fault;
// a reply that decodes is written as pretty JSON that decodes back to the same reply.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "proto/response.h"
#include "proto/text.h"

using zorl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorl::proto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!zorl::is_valid_utf8(text)) return 0;  // the client refuses such lines before decoding
  McpResponse response;
  DecodeError error;
  if (!decode_response(text, response, error)) {
    check(!error.message.empty(), "a failure without a message");
    return 0;
  }
  const std::string pretty = to_pretty_json(response);
  McpResponse again;
  const bool decoded_again = decode_response(pretty, again, error);
  check(decoded_again,
        [&] { return "written reply does not decode: " + error.text() + "\n" + pretty; });
  check(tag(again) == tag(response), pretty);
  // Maps keep no order, so the two writings are compared as JSON values.
  const std::string pretty_again = to_pretty_json(again);
  check(nlohmann::json::parse(pretty) == nlohmann::json::parse(pretty_again),
        [&] { return pretty + "\n" + pretty_again; });
  const std::string debug = debug_text(response);
  check(debug.find('\n') == std::string::npos, debug);
  return 0;
}
