// Guarantees times are written in the local zone as RFC 3339 and read back
// exactly, and that request dates are real calendar dates.
#include "lib/core/support/timefmt.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace veltmark::timefmt {
namespace {

using std::chrono::microseconds;

// The test binary runs under TZ=Africa/Kampala (+03:00, no daylight saving).
class TimeFormat : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Africa/Kampala", 1);
        tzset();
    }
};

TEST_F(TimeFormat, WritesLocalZoneWithTrimmedFraction) {
    // 2026-12-14T13:19:27Z
    auto base = *parseRfc3339("2026-12-14T13:19:27Z");
    EXPECT_EQ(rfc3339(base), "2026-12-14T16:19:27+03:00");
    EXPECT_EQ(rfc3339(base + microseconds(123400)), "2026-12-14T16:19:27.1234+03:00");
    EXPECT_EQ(rfc3339(base + microseconds(1)), "2026-12-14T16:19:27.000001+03:00");
    EXPECT_EQ(localDate(*parseRfc3339("2026-12-14T22:30:00Z")), "2026-12-15");

    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(rfc3339(base), "2026-12-14T13:19:27Z");
}

TEST_F(TimeFormat, ParsesOffsetsAndFractions) {
    auto a = parseRfc3339("2026-12-14T16:19:27.5+03:00");
    auto b = parseRfc3339("2026-12-14T13:19:27.500000Z");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    auto c = parseRfc3339("1969-12-31T23:59:59.25Z");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->time_since_epoch().count(), -750000);
    EXPECT_EQ(rfc3339(*parseRfc3339(rfc3339(*a))), rfc3339(*a));

    for (const char* bad : {"", "2026-12-14", "2026-12-14T16:19:27", "2026-02-30T00:00:00Z",
                            "2026-12-14T24:00:00Z", "2026-12-14T16:19:27+3:00", "2026-12-14T16:19:27.Z",
                            "2026-12-14T16:19:27Zjunk", "2026-12-14 16:19:27Z"}) {
        EXPECT_FALSE(parseRfc3339(bad)) << bad;
    }
}

// The writer of long lists remembers a zone's offset over an hour: across
// offset changes (whole and half hours) and before 1970 it must still write
// what the C library's local time gives, one time after the other.
TEST_F(TimeFormat, WriterFollowsOffsetChanges) {
    auto reference = [](TimePoint t) {
        const std::int64_t us = t.time_since_epoch().count();
        std::time_t secs = static_cast<std::time_t>(us / 1'000'000 - (us % 1'000'000 < 0 ? 1 : 0));
        std::tm local{};
        localtime_r(&secs, &local);
        char buf[64];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
        const long mag = local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff;
        char zone[48];
        std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", local.tm_gmtoff < 0 ? '-' : '+', mag / 3600,
                      mag / 60 % 60);
        return std::string(buf) + (local.tm_gmtoff == 0 ? "Z" : zone);
    };
    const struct {
        const char* zone;
        const char* around; // an offset change of the zone
    } cases[] = {
        {"Europe/Berlin", "2026-03-29T01:00:00Z"},
        {"Europe/Berlin", "2026-10-25T01:00:00Z"},
        {"Australia/Lord_Howe", "2026-04-04T15:00:00Z"}, // +11:00 to +10:30
        {"America/St_Johns", "2026-03-08T05:30:00Z"},    // -03:30 to -02:30
        {"Asia/Kolkata", "1942-08-31T18:30:00Z"},
        {"America/New_York", "1969-04-27T07:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.around);
        setenv("TZ", c.zone, 1);
        tzset();
        Rfc3339Writer writer;
        const TimePoint around = *parseRfc3339(c.around);
        for (int minutes = -180; minutes <= 180; minutes += 7) {
            const TimePoint t = around + std::chrono::minutes(minutes) + std::chrono::seconds(minutes % 60);
            char buf[Rfc3339Writer::kMaxSize];
            ASSERT_EQ(std::string(buf, writer.write(buf, t)), reference(t));
        }
        // Back and forth over the change, as a list sorted by another column
        // gives its times: hours seen before come back with their own offset.
        for (int minutes = 180; minutes >= 0; minutes -= 11) {
            for (const int side : {-1, 1}) {
                const TimePoint t = around + std::chrono::minutes(side * minutes) + std::chrono::seconds(minutes % 60);
                char buf[Rfc3339Writer::kMaxSize];
                ASSERT_EQ(std::string(buf, writer.write(buf, t)), reference(t));
            }
        }
    }
}

TEST_F(TimeFormat, IsDateIsStrict) {
    struct Case {
        const char* in;
        bool ok;
    };
    const Case cases[] = {
        {"2024-02-29", true}, {"2023-02-29", false}, {"1900-02-29", false}, {"2000-02-29", true},
        {"2025-04-31", false}, {"2025-12-31", true}, {"2025-13-01", false}, {"2025-00-10", false},
        {"2025-1-01", false},  {"2025-01-01x", false}, {"", false},         {"2025/01/01", false},
        // The database has no year 0; years 1 to 9999 are all days it stores.
        {"0000-01-01", false}, {"0000-12-31", false}, {"0001-01-01", true},  {"9999-12-31", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDate(c.in), c.ok) << c.in;
    }
}

TEST_F(TimeFormat, LocalNoonKeepsItsDayInEveryZoneAndYear) {
    for (const char* zone : {"Africa/Kampala", "America/New_York", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const char* day : {"0001-01-01", "1600-02-29", "2026-03-08", "9999-12-31"}) {
            EXPECT_EQ(localDate(localNoon(day)), day) << zone;
        }
    }
}

} // namespace
} // namespace veltmark::timefmt
