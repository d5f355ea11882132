#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

/// Writes `rfc3339` texts into a buffer without allocating, remembering the
/// local zone's offset over the hours of the times written, so that the many
/// times of one long list, in order or back and forth over a few days, rarely
/// ask the C library. Keep one for one piece of work (it does not see a change
/// of the zone made meanwhile).
class Rfc3339Writer {
public:
    /// Room `write` may need.
    static constexpr std::size_t kMaxSize = 48;
    /// Writes the text at `out`, which has room for `kMaxSize` characters;
    /// gives the end of what was written.
    char* write(char* out, TimePoint t);

private:
    long offsetAt(std::int64_t secs);
    std::int64_t m_from = 0;
    std::int64_t m_to = 0; // empty window: nothing remembered yet
    long m_offset = 0;
    /// Whole hours of one offset seen before, by the hour's number modulo
    /// the table's size.
    struct Hour {
        std::int64_t start = INT64_MIN;
        long offset = 0;
    };
    std::array<Hour, 256> m_hours{};
};

/// Reads RFC 3339 (any offset, optional fraction).
std::optional<TimePoint> parseRfc3339(std::string_view s);

/// "YYYY-MM-DD" of the local date of `t`.
std::string localDate(TimePoint t);

/// Reads "YYYY-MM-DD" strictly: a real calendar day that the database can
/// store, so of year 1 or later (it has no year 0). The one rule of every
/// date that a request carries.
bool isDate(std::string_view s);

/// Noon of the local calendar day "YYYY-MM-DD" (an `isDate` day): its local
/// date is that day in every zone. Works through whole seconds, so every
/// year from 1 to 9999 fits.
TimePoint localNoon(std::string_view date);

TimePoint now();

} // namespace veltmark::timefmt
