#pragma once
// The layout of one log line: UTC time, level, target, message and fields, with or
// without colour escape sequences. The message and the values are escaped, so an event is
// always one line.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/log/log.h"

namespace zorl::log {

using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

// Reads the time of an event; nullopt when the clock cannot be read.
using Clock = std::optional<TimePoint> (*)();

// The system's real-time clock.
std::optional<TimePoint> system_clock_now();

// Appends the complete line, line feed included.
void append_line(std::string& line, std::optional<TimePoint> time, Level level,
                 std::string_view target, std::string_view message, std::span<const Field> fields,
                 bool colour);

// The complete line, line feed included.
std::string format_line(std::optional<TimePoint> time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour);

}  // namespace zorl::log
