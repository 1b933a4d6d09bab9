// Log filter directives: any text makes a filter without a fault, every piece it refuses
// is a piece of the text and is reported on one line of its own, and the filter answers
// for any level and target.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "link/log/filter.h"

using zorl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorl::log;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParsedFilter parsed = parse_filter(text);
  for (const auto& piece : parsed.rejected) {
    check(!piece.empty() && text.find(piece) != std::string_view::npos);
    const std::string line = ignoring_line(piece);
    check(line.find_first_of("\r\n") == line.size() - 1, line);
  }
  for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    for (std::string_view target : {"zorl_link", "zorl_link::socket", "zorl_link::tools", ""}) {
      parsed.filter.enabled(level, target);
    }
    // The text itself as a target: prefixes and separators in every position.
    parsed.filter.enabled(level, text);
  }
  if (auto directive = parse_directive(text)) {
    Filter filter;
    filter.add(std::move(*directive));
  }
  return 0;
}
