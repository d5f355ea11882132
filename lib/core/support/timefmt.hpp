#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veltmark::timefmt {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::microseconds>;

/// RFC 3339 in the process's local zone with the fraction of seconds trimmed
/// of trailing zeros (none when whole): "2026-12-14T16:19:27.1234+03:00";
/// "Z" for UTC.
std::string rfc3339(TimePoint t);

/// Reads RFC 3339 (any offset, optional fraction).
std::optional<TimePoint> parseRfc3339(std::string_view s);

/// "YYYY-MM-DD" of the local date of `t`.
std::string localDate(TimePoint t);

/// Reads "YYYY-MM-DD" strictly (a real calendar date).
bool isDate(std::string_view s);

TimePoint now();

} // namespace veltmark::timefmt
