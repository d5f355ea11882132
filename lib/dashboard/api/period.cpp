/*
 * Turns the request's period texts into a half-open range of instants, and writes instants back as
 * dates and timestamps. Conversions go through the C calendar functions in whole seconds, either
 * in UTC or in the process's local time zone. The utc flag set by resolvePeriod has to be handed
 * to the formatting functions along with the bounds; with the wrong zone a midnight can fall on
 * the neighbouring day.
 */
#include "lib/dashboard/api/period.hpp"

#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <array>
#include <ctime>

namespace veltmark::dashboard {

namespace {

using std::chrono::seconds;

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds down rather than towards zero, which matters before 1970: half a second before the epoch
// belongs to second -1, not to second 0.
std::time_t toTimeT(timefmt::TimePoint t) {
    return std::chrono::floor<seconds>(t.time_since_epoch()).count();
}

timefmt::TimePoint fromTimeT(std::time_t secs) {
    return timefmt::TimePoint(std::chrono::duration_cast<std::chrono::microseconds>(seconds(secs)));
}

std::tm civil(timefmt::TimePoint t, bool utc) {
    std::time_t secs = toTimeT(t);
    std::tm tm{};
    if (utc) {
        gmtime_r(&secs, &tm);
    } else {
        localtime_r(&secs, &tm);
    }
    return tm;
}

/// A strict "YYYY-MM-DD" (after trimming) as a UTC midnight.
bool parseDate(std::string_view text, timefmt::TimePoint& out) {
    std::string_view s = text::trim(text);
    if (!timefmt::isDate(s)) {
        return false;
    }
    // The fixed positions and the number conversions rely on the isDate check above.
    int y = std::stoi(std::string(s.substr(0, 4)));
    int m = std::stoi(std::string(s.substr(5, 2)));
    int d = std::stoi(std::string(s.substr(8, 2)));
    out = utcMidnight(y, m, d);
    return true;
}

/// "5 Feb" of a UTC day.
std::string dayMonth(timefmt::TimePoint t) {
    std::tm tm = civil(t, true);
    return fmt::format("{} {}", tm.tm_mday, kMonths[tm.tm_mon]);
}

std::string dayMonthYear(timefmt::TimePoint t) {
    return fmt::format("{} {:04}", dayMonth(t), civil(t, true).tm_year + 1900);
}

// Takes the offset in seconds east of UTC. The sign is split off first so that the divisions work
// on a positive number: -12600 gives 3 hours and 30 minutes, written "-03:30".
std::string offsetText(long offset) {
    if (offset == 0) {
        return "Z";
    }
    const char sign = offset < 0 ? '-' : '+';
    const long mag = offset < 0 ? -offset : offset;
    return fmt::format("{}{:02}:{:02}", sign, mag / 3600, (mag / 60) % 60);
}

} // namespace

timefmt::TimePoint previousStart(const Period& period) {
    static const timefmt::TimePoint earliest = utcMidnight(1, 1, 1);
    // The length is elapsed time, not a calendar month: for 1 March to 1 April 2026 it is 31 days,
    // so the period before starts on 29 January.
    const auto length = period.end - period.start;
    // Compared before subtracting, which could leave the range of a time point.
    return period.start - earliest < length ? earliest : period.start - length;
}

timefmt::TimePoint localMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // Lets mktime find out whether daylight saving time applies on that day; a fixed 0 would put
    // summer midnights an hour off in zones that have it.
    tm.tm_isdst = -1;
    return fromTimeT(std::mktime(&tm));
}

timefmt::TimePoint utcMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return fromTimeT(timegm(&tm));
}

std::string calendarDate(timefmt::TimePoint t, bool utc) {
    std::tm tm = civil(t, utc);
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int localYear(timefmt::TimePoint t) {
    return civil(t, false).tm_year + 1900;
}

std::string rfc3339Seconds(timefmt::TimePoint t, bool utc) {
    std::tm tm = civil(t, utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, offsetText(utc ? 0 : tm.tm_gmtoff));
}

std::string lastInstantBefore(timefmt::TimePoint end, bool utc) {
    std::string whole = rfc3339Seconds(end - seconds(1), utc);
    // Insert the fraction between the seconds and the zone.
    return whole.insert(19, ".999999999");
}

Period resolvePeriod(std::string_view period, std::string_view start, std::string_view end, timefmt::TimePoint now) {
    const std::tm today = civil(now, false);
    const int year = today.tm_year + 1900;
    const int month = today.tm_mon + 1;
    const std::string name = text::toLower(text::trim(period));

    timefmt::TimePoint from;
    timefmt::TimePoint to;
    // The last day is included, so the end moves to the following midnight: 3 to 5 February ends
    // at 6 February 00:00. The comparison accepts a range of one day and refuses one whose end
    // date is before its start, which then falls through to this month.
    if (name == "date_range" && parseDate(start, from) && parseDate(end, to) && to + std::chrono::hours(24) > from) {
        const timefmt::TimePoint after = to + std::chrono::hours(24);
        return {from, after, true, fmt::format("{} - {}", dayMonth(from), dayMonthYear(to))};
    }
    if (name == "last_month") {
        // In January the month becomes 0, which localMidnight normalises to December of the year
        // before.
        return {localMidnight(year, month - 1, 1), localMidnight(year, month, 1), false, "Last Month"};
    }
    if (name == "specific_date" && parseDate(start, from)) {
        return {from, from + std::chrono::hours(24), true, dayMonthYear(from)};
    }
    return {localMidnight(year, month, 1), localMidnight(year, month + 1, 1), false, "This Month"};
}

} // namespace veltmark::dashboard
