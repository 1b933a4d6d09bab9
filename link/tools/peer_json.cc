#include "link/tools/peer_json.h"

#include <cstdint>
#include <vector>

namespace zorl::tools {
namespace {

// Such an integer is held as a binary value, a kind no JSON text can produce, tagged with
// this subtype.
constexpr std::uint8_t kWideIntegerSubtype = 0x49;  // 'I'

}  // namespace

std::optional<nlohmann::json::binary_t> wide_integer(const std::string& lexeme) {
  if (lexeme.find_first_of(".eE") != std::string::npos) return std::nullopt;
  return nlohmann::json::binary_t(std::vector<std::uint8_t>(lexeme.begin(), lexeme.end()),
                                  kWideIntegerSubtype);
}

std::optional<std::string_view> wide_integer_digits(const nlohmann::json& value) {
  if (!value.is_binary()) return std::nullopt;
  const nlohmann::json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWideIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace zorl::tools
