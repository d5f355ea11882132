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

} // namespace veltmark::json
