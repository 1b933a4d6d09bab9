#include "link/tools/peer_json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorl::tools {
namespace {

// Such an integer is held as a binary value, a kind no JSON text can produce, tagged with
// this subtype.
constexpr std::uint8_t kWideIntegerSubtype = 0x49;  // 'I'

// The library's own tree builder, except that integers too wide for its integer kinds
// stay digits instead of becoming floats.
class PeerTreeBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  explicit PeerTreeBuilder(nlohmann::json& root) : json_sax_dom_parser(root, false) {}

  bool number_float(double value, const std::string& lexeme) {
    if (lexeme.find_first_of(".eE") != std::string::npos) {
      return json_sax_dom_parser::number_float(value, lexeme);
    }
    nlohmann::json::binary_t digits(std::vector<std::uint8_t>(lexeme.begin(), lexeme.end()),
                                    kWideIntegerSubtype);
    return json_sax_dom_parser::binary(digits);
  }
};

}  // namespace

nlohmann::json read_peer_json(std::string_view text) {
  nlohmann::json value;
  PeerTreeBuilder builder(value);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder) || builder.is_errored()) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return value;
}

std::optional<std::string_view> wide_integer_digits(const nlohmann::json& value) {
  if (!value.is_binary()) return std::nullopt;
  const nlohmann::json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWideIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace zorl::tools
