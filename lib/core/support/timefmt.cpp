/*
 * Turns microsecond time points into RFC 3339 or plain date text and back. Writing floors the time
 * to whole seconds, adds the local zone's offset and works out the calendar fields by integer
 * arithmetic, so the C library is asked only for offsets. Reading goes the other way and takes the
 * offset from the text, so the process's zone plays no part in it. The writer keeps the offsets it
 * has learned in its own members without a lock, so one writer must not be used by two threads at
 * once. The functions for local days go through the C library directly.
 */
#include "lib/core/support/timefmt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace veltmark::timefmt {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, as it indexes the table.
int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last. 1970-01-01 becomes year 1969 with day-of-year 306, which gives 4 * 146097 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 wraps around in unsigned arithmetic, but the sum comes out right. The 153/5 step
    // gives the days before a month counted from March: 31 for April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly `n` digits at s[pos].
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) {
        return false;
    }
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    // Set only after all digits were read, so a failure leaves `out` alone.
    out = v;
    return true;
}

// Checks only the first 10 characters and accepts year 0; callers decide what may follow and which
// years they take.
bool parseDate(std::string_view s, int& y, int& m, int& d) {
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') {
        return false;
    }
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) {
        return false;
    }
    // The month is checked before `daysInMonth` uses it as an index.
    return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

// Splits a point in time into whole seconds and the microseconds within them,
// flooring so that times before 1970 keep a non-negative fraction.
void splitSeconds(TimePoint t, std::time_t& secs, std::int64_t& micros) {
    std::int64_t us = t.time_since_epoch().count();
    std::int64_t s = us / 1'000'000;
    std::int64_t r = us % 1'000'000;
    // Division cuts towards zero, so -750000 gives 0 seconds and -750000; this turns it into -1
    // second and 250000.
    if (r < 0) {
        r += 1'000'000;
        s -= 1;
    }
    secs = static_cast<std::time_t>(s);
    micros = r;
}

} // namespace

namespace {

long gmtOffset(std::time_t secs) {
    std::tm local{};
    localtime_r(&secs, &local);
    return local.tm_gmtoff;
}

// Civil date of days since 1970-01-01 (Howard Hinnant's civil_from_days).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days so that the division by 365 gives the year within the 400-year era,
    // 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // `mp` counts months from March, so 10 and 11 are January and February, which belong to the
    // next calendar year; the line below adds that year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// `v` must be below 100, or the first character is no digit.
char* twoDigits(char* out, unsigned v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}

} // namespace

// Looks first in the window of the last time, then in the table of hours, and asks the C library
// only when both miss. `m_offset` holds for the window alone, so the two must change together.
long Rfc3339Writer::offsetAt(std::int64_t secs) {
    if (secs >= m_from && secs < m_to) {
        return m_offset;
    }
    // Floors to the hour for negative times too: -1 gives -3600, not 0.
    const std::int64_t hour = secs - ((secs % 3600) + 3600) % 3600;
    // Hours that lie 256 apart share a slot and replace each other. A negative hour number wraps
    // when made unsigned and still gives a valid index.
    Hour& seen = m_hours[static_cast<std::uint64_t>(hour / 3600) % m_hours.size()];
    // The start tells apart hours that share a slot; the initial INT64_MIN is no multiple of 3600,
    // so an unused slot never matches.
    if (seen.start == hour) {
        m_offset = seen.offset;
        m_from = hour;
        m_to = hour + 3600;
        return m_offset;
    }
    m_offset = gmtOffset(static_cast<std::time_t>(secs));
    // Zones change their offset at most once in an hour: when both ends of
    // the hour have this offset, so has all of it.
    if (gmtOffset(static_cast<std::time_t>(hour)) == m_offset &&
        gmtOffset(static_cast<std::time_t>(hour + 3599)) == m_offset) {
        m_from = hour;
        m_to = hour + 3600;
        seen = {hour, m_offset};
    } else {
        // The offset changes within this hour, so it is remembered for this one second only and
        // kept out of the table.
        m_from = secs;
        m_to = secs + 1;
    }
    return m_offset;
}

char* Rfc3339Writer::write(char* out, TimePoint t) {
    std::time_t secs;
    std::int64_t micros;
    splitSeconds(t, secs, micros);
    const long offset = offsetAt(secs);
    const std::int64_t local = static_cast<std::int64_t>(secs) + offset;
    // Floors to the day: a local time of -1 is day -1 with 86399 seconds, 23:59:59 on 1969-12-31.
    const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const std::int64_t inDay = local - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    if (year >= 0 && year <= 9999) {
        const auto y = static_cast<unsigned>(year);
        out = twoDigits(out, y / 100);
        out = twoDigits(out, y % 100);
    } else {
        out = fmt::format_to(out, "{:04}", year);
    }
    *out++ = '-';
    out = twoDigits(out, month);
    *out++ = '-';
    out = twoDigits(out, day);
    *out++ = 'T';
    out = twoDigits(out, static_cast<unsigned>(inDay / 3600));
    *out++ = ':';
    out = twoDigits(out, static_cast<unsigned>(inDay / 60 % 60));
    *out++ = ':';
    out = twoDigits(out, static_cast<unsigned>(inDay % 60));
    if (micros != 0) {
        // The fraction trimmed of trailing zeros.
        char frac[6];
        // 123400 fills the digits "123400", of which "1234" is written; 1 keeps its leading zeros
        // as "000001". The trimming stops in time because `micros` is not zero here.
        auto v = static_cast<unsigned>(micros);
        for (int i = 5; i >= 0; --i) {
            frac[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        int n = 6;
        while (frac[n - 1] == '0') {
            --n;
        }
        *out++ = '.';
        out = std::copy(frac, frac + n, out);
    }
    if (offset == 0) {
        *out++ = 'Z';
    } else {
        *out++ = offset < 0 ? '-' : '+';
        const long mag = offset < 0 ? -offset : offset;
        out = mag < 360000 ? twoDigits(out, static_cast<unsigned>(mag / 3600)) : fmt::format_to(out, "{:02}", mag / 3600);
        *out++ = ':';
        out = twoDigits(out, static_cast<unsigned>((mag / 60) % 60));
    }
    return out;
}

std::string rfc3339(TimePoint t) {
    char buf[Rfc3339Writer::kMaxSize];
    // A fresh writer remembers nothing, so each call sees the zone as it is now.
    return std::string(buf, Rfc3339Writer().write(buf, t));
}

std::optional<TimePoint> parseRfc3339(std::string_view s) {
    int y, mo, d, h, mi, sec;
    if (!parseDate(s, y, mo, d)) {
        return std::nullopt;
    }
    // 19 characters of date and time and at least one for the zone; this also keeps the indexes
    // below in range.
    if (s.size() < 20 || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    if (!digits(s, 11, 2, h) || !digits(s, 14, 2, mi) || !digits(s, 17, 2, sec)) {
        return std::nullopt;
    }
    if (h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    std::int64_t micros = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        std::int64_t scale = 100'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits beyond microseconds are cut, not rounded.
            micros += (s[pos] - '0') * scale;
            // The scale reaches 0 after six digits, so digits seven to nine are accepted but add
            // nothing.
            scale /= 10;
            ++pos;
        }
        if (pos == start || pos - start > 9) {
            return std::nullopt;
        }
    }
    // A time without a zone is refused, not taken as local.
    if (pos >= s.size()) {
        return std::nullopt;
    }
    std::int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        // The length is compared first, so that the colon is looked up only within the text.
        if (pos + 6 != s.size() || s[pos + 3] != ':' || !digits(s, pos + 1, 2, oh) || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) {
        return std::nullopt;
    }
    std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // The offset is subtracted to reach UTC: 16:19:27+03:00 is 13:19:27Z.
    std::int64_t total = days * 86400 + h * 3600 + mi * 60 + sec - offset;
    return TimePoint(microseconds(total * 1'000'000 + micros));
}

std::string localDate(TimePoint t) {
    std::time_t secs;
    std::int64_t micros;
    splitSeconds(t, secs, micros);
    std::tm local{};
    localtime_r(&secs, &local);
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool isDate(std::string_view s) {
    int y, m, d;
    // The exact length shuts out trailing text, which `parseDate` lets pass.
    return s.size() == 10 && parseDate(s, y, m, d) && y >= 1;
}

TimePoint localNoon(std::string_view date) {
    int y = 0, m = 0, d = 0;
    // The result is not looked at, so the caller must pass a day that `isDate` accepted.
    parseDate(date, y, m, d);
    std::tm day{};
    day.tm_year = y - 1900;
    day.tm_mon = m - 1;
    day.tm_mday = d;
    day.tm_hour = 12;
    // Lets mktime find out itself whether daylight saving applies on that day.
    day.tm_isdst = -1;
    // Not through the system clock's own unit, which holds only the years
    // around 1970 in nanoseconds.
    return TimePoint(std::chrono::duration_cast<microseconds>(std::chrono::seconds(std::mktime(&day))));
}

TimePoint now() {
    return std::chrono::time_point_cast<microseconds>(Clock::now());
}

} // namespace veltmark::timefmt
