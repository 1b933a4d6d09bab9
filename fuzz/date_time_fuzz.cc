// Date-times as the TUI writes them: any text is read without a fault, and every instant
// read is written back in a form that reads as the same instant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "proto/date_time.h"

using zorl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorl::proto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DateTime value;
  std::string error;
  if (!parse_rfc3339(text, value, error)) {
    check(!error.empty());
    return 0;
  }
  check(value.nanoseconds < 1000000000);
  const std::string written = to_rfc3339(value);
  DateTime again;
  check(parse_rfc3339(written, again, error));
  check(again == value);
  // "YYYY-MM-DD HH:MM:SS UTC": four-digit years only.
  check(to_display(value).size() == 23);
  return 0;
}
