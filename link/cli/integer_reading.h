#pragma once
// Reading decimal integers from command-line words, with the reasons a word is refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zorl::cli {

// Either the number or the reason the word was refused.
template <typename T>
using IntegerReading = std::variant<T, std::string>;

// Decimal digits with an optional leading '+'.
IntegerReading<std::uint64_t> read_unsigned_64(std::string_view word);

// Decimal digits with an optional leading '+' or '-'.
IntegerReading<std::int64_t> read_signed_64(std::string_view word);

// A signed 64-bit number (as `read_signed_64`) accepted only within [min, max]; outside
// it the reason is "{number} is not in {min}..={max}".
IntegerReading<std::int64_t> read_signed_64_in_range(std::string_view word, std::int64_t min,
                                                     std::int64_t max);

}  // namespace zorl::cli
