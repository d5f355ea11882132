#pragma once

// Periods of the dashboard: the named period turned into its bounds, and the
// calendar arithmetic on them. Month periods run between midnights in the
// server's local time, single days and ranges between midnights in UTC; each
// bound keeps its zone for its calendar date and its written form.

#include "lib/core/support/timefmt.hpp"

#include <string>
#include <string_view>

namespace veltmark::dashboard {

/// A period [start, end) with its label.
struct Period {
    timefmt::TimePoint start{};
    timefmt::TimePoint end{};
    bool utc = false; // bounds are UTC midnights (a day or a range)
    std::string label;
};

/// Resolves the name ("this_month", "last_month", "specific_date",
/// "date_range"; any case, blanks around) and the dates ("YYYY-MM-DD") against
/// the clock's time; anything unusable is this month.
Period resolvePeriod(std::string_view period, std::string_view start, std::string_view end, timefmt::TimePoint now);

/// Where the period before starts: as long as this one and ending where it
/// starts, but never before the first day the database can store (1 January
/// of year 1, UTC), so that the first days and the longest ranges still
/// compare with what went before.
timefmt::TimePoint previousStart(const Period& period);

/// Midnight at the start of a calendar day (months and days may overflow:
/// month 13 is January of the next year).
timefmt::TimePoint localMidnight(int year, int month, int day);
timefmt::TimePoint utcMidnight(int year, int month, int day);

/// "YYYY-MM-DD" of the instant in UTC or in local time.
std::string calendarDate(timefmt::TimePoint t, bool utc);
/// The local year of the instant.
int localYear(timefmt::TimePoint t);

/// RFC 3339 with whole seconds and the zone offset ("Z" in UTC).
std::string rfc3339Seconds(timefmt::TimePoint t, bool utc);
/// The last instant before `end` (a whole second), written with nine
/// fraction digits: "2026-02-28T23:59:59.999999999+03:00".
std::string lastInstantBefore(timefmt::TimePoint end, bool utc);

} // namespace veltmark::dashboard
