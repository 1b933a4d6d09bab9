// The command line: any words (the input split at NUL bytes, which no argument can hold)
// give a parsed command line or an early exit with its text, without a fault. A word that
// the text echoes shows its controls written out: the only control the text holds is the
// line feed that ends its own lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/cli/command_line.h"

namespace {

void check_no_control_but_line_feed(const zorl::cli::ParseOutcome& outcome) {
  const auto* exit = std::get_if<zorl::cli::EarlyExit>(&outcome);
  if (exit == nullptr) return;
  const std::string text = exit->message.plain();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    zorl::fuzz::check(byte == '\n' || (byte >= 0x20 && byte != 0x7F), [&] { return text; });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorl::cli;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string_view::npos; start = end + 1) {
    words.emplace_back(text.substr(start, end - start));
  }
  words.emplace_back(text.substr(start));
  // The first word doubles as argv[0], the rest as the arguments.
  const std::string program = program_name_from(words.front());
  words.erase(words.begin());
  check_no_control_but_line_feed(parse_command_line(words, Environment{}, program));
  check_no_control_but_line_feed(
      parse_command_line(words, Environment{.zorl_socket_path = "/tmp/zorl/link.sock"}));
  return 0;
}
