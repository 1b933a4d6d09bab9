#pragma once
// UTF-8 checks for command-line words, which arrive as raw bytes from the operating system.

#include <string>
#include <string_view>

#include "proto/utf8.h"  // is_valid_utf8

namespace zorl::cli {

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD (one replacement per
// maximal ill-formed subpart), for showing a word that is not valid UTF-8.
std::string to_lossy_utf8(std::string_view bytes);

// The Unicode code points of the bytes, read as `to_lossy_utf8` reads them.
std::u32string to_code_points(std::string_view bytes);

}  // namespace zorl::cli
