// Guarantees the dashboard's rules that need no database: how a period name
// and its dates become bounds and a label (months in local time, days and
// ranges in UTC, everything unusable this month), how bounds are written, the
// trend formula and the share rule. Runs under a zone three hours east of UTC.

#include "lib/dashboard/api/models.hpp"
#include "lib/dashboard/api/period.hpp"

#include <gtest/gtest.h>

namespace veltmark::dashboard {
namespace {

// Dereferences the parse result without a check, so a literal passed here must be a complete RFC
// 3339 time.
timefmt::TimePoint at(const char* rfc3339) {
    return *timefmt::parseRfc3339(rfc3339);
}

// Each row resolves one request at a fixed `now` and compares the label and both bounds. Names and
// dates may be padded and names may be in any case, but a date must exist and be written with
// two-digit month and day: 2026-2-5 and 30 February both end in the month of `now`.
TEST(DashboardRules, ResolvePeriod) {
    struct Case {
        const char* period;
        const char* start;
        const char* end;
        const char* now;
        const char* label;
        const char* from; // as written in the answer
        const char* to;
    };
    // The second row's `now` is still 21:30 UTC on 31 January, so it would give January if the
    // month were taken in UTC. A range may begin and end on the same day but not run backwards,
    // and its label carries the year of its end alone: 30 December 2025 to 2 January 2026 reads
    // "30 Dec - 2 Jan 2026".
    const Case cases[] = {
        {"", "", "", "2026-02-14T10:00:00+03:00", "This Month", "2026-02-01T00:00:00+03:00",
         "2026-02-28T23:59:59.999999999+03:00"},
        {"this_month", "", "", "2026-02-01T00:30:00+03:00", "This Month", "2026-02-01T00:00:00+03:00",
         "2026-02-28T23:59:59.999999999+03:00"},
        {"bogus", "2026-02-01", "", "2026-12-31T23:59:00+03:00", "This Month", "2026-12-01T00:00:00+03:00",
         "2026-12-31T23:59:59.999999999+03:00"},
        {" Last_Month ", "", "", "2026-02-14T10:00:00+03:00", "Last Month", "2026-01-01T00:00:00+03:00",
         "2026-01-31T23:59:59.999999999+03:00"},
        {"last_month", "", "", "2026-01-10T10:00:00+03:00", "Last Month", "2025-12-01T00:00:00+03:00",
         "2025-12-31T23:59:59.999999999+03:00"},
        {"specific_date", " 2026-02-05 ", "", "2026-07-01T10:00:00+03:00", "5 Feb 2026", "2026-02-05T00:00:00Z",
         "2026-02-05T23:59:59.999999999Z"},
        {"SPECIFIC_DATE", "2024-02-29", "", "2026-07-01T10:00:00+03:00", "29 Feb 2024", "2024-02-29T00:00:00Z",
         "2024-02-29T23:59:59.999999999Z"},
        {"specific_date", "", "", "2026-07-01T10:00:00+03:00", "This Month", "2026-07-01T00:00:00+03:00",
         "2026-07-31T23:59:59.999999999+03:00"},
        {"specific_date", "2026-2-5", "", "2026-07-01T10:00:00+03:00", "This Month", "2026-07-01T00:00:00+03:00",
         "2026-07-31T23:59:59.999999999+03:00"},
        {"specific_date", "2026-02-30", "", "2026-07-01T10:00:00+03:00", "This Month", "2026-07-01T00:00:00+03:00",
         "2026-07-31T23:59:59.999999999+03:00"},
        {"date_range", "2026-01-28", "2026-02-03", "2026-07-01T10:00:00+03:00", "28 Jan - 3 Feb 2026",
         "2026-01-28T00:00:00Z", "2026-02-03T23:59:59.999999999Z"},
        {"date_range", "2026-02-01", "2026-02-01", "2026-07-01T10:00:00+03:00", "1 Feb - 1 Feb 2026",
         "2026-02-01T00:00:00Z", "2026-02-01T23:59:59.999999999Z"},
        {"date_range", "2025-12-30", "2026-01-02", "2026-07-01T10:00:00+03:00", "30 Dec - 2 Jan 2026",
         "2025-12-30T00:00:00Z", "2026-01-02T23:59:59.999999999Z"},
        {"date_range", "2026-02-10", "2026-02-01", "2026-07-01T10:00:00+03:00", "This Month",
         "2026-07-01T00:00:00+03:00", "2026-07-31T23:59:59.999999999+03:00"},
        {"date_range", "2026-02-10", "", "2026-07-01T10:00:00+03:00", "This Month", "2026-07-01T00:00:00+03:00",
         "2026-07-31T23:59:59.999999999+03:00"},
        // Every day of a four-digit year from year 1 on; there is no year 0.
        {"specific_date", "0001-01-01", "", "2026-07-01T10:00:00+03:00", "1 Jan 0001", "0001-01-01T00:00:00Z",
         "0001-01-01T23:59:59.999999999Z"},
        {"specific_date", "0000-12-31", "", "2026-07-01T10:00:00+03:00", "This Month", "2026-07-01T00:00:00+03:00",
         "2026-07-31T23:59:59.999999999+03:00"},
        {"date_range", "0001-01-01", "9999-12-31", "2026-07-01T10:00:00+03:00", "1 Jan - 31 Dec 9999",
         "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z"},
    };
    for (const Case& c : cases) {
        Period p = resolvePeriod(c.period, c.start, c.end, at(c.now));
        EXPECT_EQ(p.label, c.label) << c.period << " " << c.start << " " << c.end;
        EXPECT_EQ(rfc3339Seconds(p.start, p.utc), c.from) << c.period << " " << c.start;
        // `end` is exclusive, so the answer shows the instant one nanosecond earlier: a February
        // that ends at midnight of 1 March is written as 2026-02-28T23:59:59.999999999.
        EXPECT_EQ(lastInstantBefore(p.end, p.utc), c.to) << c.period << " " << c.start;
    }
}

// The previous start lies one period length before the current start and is held at 1 January of
// year 1 when the subtraction would pass it.
TEST(DashboardRules, PreviousPeriodNeverStartsBeforeYearOne) {
    const timefmt::TimePoint now = at("2026-07-01T10:00:00+03:00");
    struct Case {
        const char* period;
        const char* start;
        const char* end;
        const char* previous; // its UTC calendar date
    };
    // September is 30 days long, so its previous period starts 30 days before the 1st, on 2
    // August. 2 January of year 1 reaches the limit exactly, while 5000 to 9999 spans 5000 years
    // and would land in year 0.
    const Case cases[] = {
        {"date_range", "2026-09-01", "2026-09-30", "2026-08-02"},
        {"specific_date", "0001-01-02", "", "0001-01-01"},
        {"specific_date", "0001-01-01", "", "0001-01-01"},
        {"date_range", "0001-01-01", "9999-12-31", "0001-01-01"},
        {"date_range", "5000-01-01", "9999-12-31", "0001-01-01"},
    };
    for (const Case& c : cases) {
        const Period p = resolvePeriod(c.period, c.start, c.end, now);
        EXPECT_EQ(calendarDate(previousStart(p), true), c.previous) << c.start << " " << c.end;
    }
    // A month period starts its previous period one month's length earlier.
    const Period month = resolvePeriod("this_month", "", "", now);
    // The length is subtracted, not a calendar month: July has 31 days, so the start is 31 May and
    // not 1 June.
    EXPECT_EQ(previousStart(month), month.start - (month.end - month.start));
}

TEST(DashboardRules, CalendarDatesOfBoundsInTheirOwnZone) {
    // Local midnight of 1 March is 21:00 UTC on 28 February.
    const timefmt::TimePoint march = localMidnight(2026, 3, 1);
    EXPECT_EQ(calendarDate(march, false), "2026-03-01");
    EXPECT_EQ(calendarDate(march, true), "2026-02-28");
    EXPECT_EQ(calendarDate(utcMidnight(2026, 3, 1), true), "2026-03-01");
    // Month 13 rolls over into January of the next year.
    EXPECT_EQ(localMidnight(2026, 13, 1), localMidnight(2027, 1, 1));
    // 22:00 UTC on 31 December is already 01:00 on 1 January in the test's zone.
    EXPECT_EQ(localYear(at("2026-12-31T22:00:00Z")), 2027);
}

// The change is divided by the previous value with its sign, so -100 to 50 gives 150 / -100, or
// -150. A previous value of zero cannot be divided by: the result is then 0 for a current value of
// zero and 100 for 500 and -20 alike.
TEST(DashboardRules, Trend) {
    const std::tuple<double, double, double> cases[] = {
        {500, 0, 100}, {0, 0, 0}, {150, 200, -25}, {50, -100, -150}, {0, 100, -100}, {-20, 0, 100},
    };
    for (const auto& [current, previous, expected] : cases) {
        EXPECT_DOUBLE_EQ(trend(current, previous), expected) << previous << " -> " << current;
    }
}

TEST(DashboardRules, SharesOfTheListedLabels) {
    auto s = shares({{"a", 5}, {"b", 4}, {"c", 3}, {"d", 2}, {"e", 1}});
    ASSERT_EQ(s.size(), 5u);
    EXPECT_DOUBLE_EQ(s[0].share, 5.0 / 15);
    EXPECT_DOUBLE_EQ(s[4].share, 1.0 / 15);
    // A sum of zero gives a share of 0 instead of the NaN that 0 / 0 would produce.
    EXPECT_DOUBLE_EQ(shares({{"a", 0}})[0].share, 0);
    EXPECT_TRUE(shares({}).empty());
}

} // namespace
} // namespace veltmark::dashboard
