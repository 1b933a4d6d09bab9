#pragma once
// Installing the process-wide logger, once, at start-up. Until then every event is
// dropped; afterwards the logger stays for the life of the process.

#include <optional>
#include <string>
#include <string_view>

#include "link/log/logger.h"

namespace zorl::log {

// Makes a logger with this configuration the destination of every event. Returns the
// error message when a logger is already installed ("Unable to install global
// subscriber" and the cause); the installed one is then kept.
std::optional<std::string> install(Config config);

// Colour is off exactly when NO_COLOR is set to a non-empty UTF-8 text.
bool colour_from_no_color(std::optional<std::string_view> no_color);

// Builds the filter from the filter variable's value (absent or not UTF-8: empty),
// writes one "ignoring" line to `fd` for every piece that does not parse, then installs
// a logger writing to `fd`.
std::optional<std::string> install_from(std::optional<std::string> filter_variable, bool colour,
                                        int fd);

// The same, reading NO_COLOR and ZORL_LOG once and writing to standard error.
std::optional<std::string> install_from_environment();

// The installed logger, or null before install.
const Logger* installed_logger();

}  // namespace zorl::log
