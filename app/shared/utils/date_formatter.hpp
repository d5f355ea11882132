#pragma once

// Dates in the app's long form with an English ordinal day: 1st Jan, 2025.

#include <QDate>
#include <QDateTime>
#include <QString>

class DateFormatter {
public:
    DateFormatter() = delete;

    /// The day with its ordinal suffix, the three-letter month, a comma and
    /// the year, from the date's own calendar fields.
    static QString formatWithOrdinal(const QDate& date);
    /// The same for the calendar day of `time` as it is held (no conversion).
    static QString formatWithOrdinal(const QDateTime& time);
};
