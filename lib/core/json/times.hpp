#pragma once

// Times in the JSON of stored answers and request bodies: RFC 3339 texts.

#include "lib/core/json/json.hpp"
#include "lib/core/support/timefmt.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace veltmark::json {

/// The time under `key`; nothing when the key is absent, null or empty; a
/// text that is not RFC 3339 throws `BindError`.
inline std::optional<timefmt::TimePoint> optTime(const Reader& r, std::string_view key) {
    std::string text = r.string(key);
    if (text.empty()) {
        return std::nullopt;
    }
    auto t = timefmt::parseRfc3339(text);
    if (!t) {
        throw BindError(fmt::format("{} is not an RFC 3339 time", key));
    }
    return t;
}

/// The same, with the zero time for none.
inline timefmt::TimePoint time(const Reader& r, std::string_view key) {
    return optTime(r, key).value_or(timefmt::TimePoint{});
}

/// The time under `key`, or the zero time when it is absent, empty or not an
/// RFC 3339 text.
inline timefmt::TimePoint timeOrZero(const Reader& r, std::string_view key) {
    return timefmt::parseRfc3339(r.string(key)).value_or(timefmt::TimePoint{});
}

/// A calendar day ("2025-03-01") as the answer shows it: that day at midnight
/// UTC, so the day in the text is the same in every time zone.
inline std::string dayAtMidnight(std::string_view day) {
    return fmt::format("{}T00:00:00Z", day);
}

/// The calendar day of the date under `key` ("2025-03-01T00:00:00Z" gives
/// "2025-03-01"); an absent or empty date gives an empty text.
inline std::string day(const Reader& r, std::string_view key) {
    return r.string(key).substr(0, 10);
}

} // namespace veltmark::json
