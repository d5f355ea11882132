#include "lib/core/support/timefmt.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>

namespace veltmark::timefmt {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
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
    out = v;
    return true;
}

bool parseDate(std::string_view s, int& y, int& m, int& d) {
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') {
        return false;
    }
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) {
        return false;
    }
    return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

// Splits a point in time into whole seconds and the microseconds within them,
// flooring so that times before 1970 keep a non-negative fraction.
void splitSeconds(TimePoint t, std::time_t& secs, std::int64_t& micros) {
    std::int64_t us = t.time_since_epoch().count();
    std::int64_t s = us / 1'000'000;
    std::int64_t r = us % 1'000'000;
    if (r < 0) {
        r += 1'000'000;
        s -= 1;
    }
    secs = static_cast<std::time_t>(s);
    micros = r;
}

} // namespace

std::string rfc3339(TimePoint t) {
    std::time_t secs;
    std::int64_t micros;
    splitSeconds(t, secs, micros);
    std::tm local{};
    localtime_r(&secs, &local);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (micros != 0) {
        std::string frac = fmt::format("{:06}", micros);
        while (frac.back() == '0') {
            frac.pop_back();
        }
        out += "." + frac;
    }
    long offset = local.tm_gmtoff;
    if (offset == 0) {
        out += "Z";
    } else {
        char sign = offset < 0 ? '-' : '+';
        long mag = offset < 0 ? -offset : offset;
        out += fmt::format("{}{:02}:{:02}", sign, mag / 3600, (mag / 60) % 60);
    }
    return out;
}

std::optional<TimePoint> parseRfc3339(std::string_view s) {
    int y, mo, d, h, mi, sec;
    if (!parseDate(s, y, mo, d)) {
        return std::nullopt;
    }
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
            scale /= 10;
            ++pos;
        }
        if (pos == start || pos - start > 9) {
            return std::nullopt;
        }
    }
    if (pos >= s.size()) {
        return std::nullopt;
    }
    std::int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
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
    return s.size() == 10 && parseDate(s, y, m, d);
}

TimePoint now() {
    return std::chrono::time_point_cast<microseconds>(Clock::now());
}

} // namespace veltmark::timefmt
