/*
 * Turns dashboard figures, dates and status words into display texts, request fields and colour
 * roles. Number and date texts use one fixed US English locale, so they don't follow the system's
 * language. A PeriodChoice is read two ways: label() gives the text for the user, request() the
 * period word and dates for the back end, and both cope with dates not yet picked.
 * RangeSelection::tap is the one function here that changes an object; the others compute a result
 * and leave their input alone.
 */
#include "app/dashboard/ui/dashboard_texts.hpp"

#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace dashboard {

namespace {

QLocale usEnglish() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

QStringList periodChoices() {
    return {kThisMonth, kLastMonth, kSpecificDate, kDateRange};
}

QString _number(qint64 value) {
    QLocale locale = usEnglish();
    // Sets the options outright so that the thousands separators do not depend on what the locale
    // starts with.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(value);
}

QString _money(double amount) {
    return CurrencyFormatter::compact(amount < 0 ? QStringLiteral("-") : QString(), amount);
}

// Only the plus has to be added, since QString::number already writes the minus of a negative
// value.
QString _trend(double percentage) {
    return (percentage > 0 ? QStringLiteral("+") : QString()) + QString::number(percentage, 'f', 1) + QLatin1Char('%');
}

int sharePercent(double share) {
    return static_cast<int>(std::lround(share * 100));
}

QString tooltipMillions(double millions) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + QString::number(millions, 'f', 1) +
           QLatin1Char('M');
}

// Without the dates its filter needs, the label falls back to the filter's own name. A range shows
// the year once, taken from its end: 28 Dec 2024 to 3 Jan 2025 reads "28 Dec – 3 Jan 2025".
QString PeriodChoice::label() const {
    const QLocale locale = usEnglish();
    if (filter == kSpecificDate && specificDate) {
        return locale.toString(*specificDate, QStringLiteral("d MMM yyyy"));
    }
    if (filter == kDateRange && rangeStart && rangeEnd) {
        return locale.toString(*rangeStart, QStringLiteral("d MMM")) + QStringLiteral(" \u2013 ") +
               locale.toString(*rangeEnd, QStringLiteral("d MMM yyyy"));
    }
    return filter;
}

DashboardPeriodRequest PeriodChoice::request() const {
    DashboardPeriodRequest request;
    // Days become midnight in local time, so a range's end carries the start of its last day.
    const auto at = [](const QDate& day) { return QDateTime(day, QTime(0, 0)); };
    if (filter == kLastMonth) {
        request.period = QStringLiteral("last_month");
    } else if (filter == kSpecificDate) {
        request.period = QStringLiteral("specific_date");
        if (specificDate) {
            request.start = at(*specificDate);
        }
    } else if (filter == kDateRange) {
        request.period = QStringLiteral("date_range");
        if (rangeStart && rangeEnd) {
            request.start = at(*rangeStart);
            request.end = at(*rangeEnd);
        }
    } else {
        // Any filter text other than the three tested above ends here, so an unknown one asks for
        // the current month.
        request.period = QStringLiteral("this_month");
    }
    return request;
}

void RangeSelection::tap(const QDate& day) {
    // A tap on an empty or a finished selection starts a new one. From empty, taps on the 10th,
    // 7th and 12th give start 10, then start 7, then 7 to 12; a further tap on the 9th leaves
    // start 9 and no end. Tapping the start again closes a one-day range, and the end never comes
    // before the start.
    if (!start || end) {
        start = day;
        end.reset();
    } else if (day < *start) {
        start = day;
    } else {
        end = day;
    }
}

int leadingBlanks(const QDate& firstOfMonth) {
    // Qt counts Monday as 1 and Sunday as 7, so a month starting on Wednesday gets 3 - 1 = 2
    // blanks.
    return firstOfMonth.dayOfWeek() - 1;
}

QList<DashboardMonthlyPoint> emptyYearSeries() {
    QList<DashboardMonthlyPoint> series;
    for (const char* month : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) {
        DashboardMonthlyPoint point;
        point.month = QString::fromLatin1(month);
        series.append(point);
    }
    return series;
}

double chartScale(const QList<double>& values) {
    // Starting from 0 keeps negative values from setting the top, and the result is always above
    // 0, so it can serve as a divisor. A largest value of 200 gives about 220, leaving headroom
    // over the highest point.
    double largest = 0;
    for (double value : values) {
        largest = std::max(largest, value);
    }
    return largest > 0 ? largest * 1.1 : 1.0;
}

ColorRole _statusRole(const QString& status) {
    // Lower-casing first makes "Paid" and "PAID" match alike; a word in none of the groups gets
    // the neutral role.
    const QString word = status.toLower();
    if (word == QLatin1String("completed") || word == QLatin1String("paid") || word == QLatin1String("received") ||
        word == QLatin1String("active")) {
        return ColorRole::success;
    }
    if (word == QLatin1String("pending") || word == QLatin1String("partial") || word == QLatin1String("unpaid")) {
        return ColorRole::warning;
    }
    if (word == QLatin1String("ordered")) {
        return ColorRole::accent;
    }
    if (word == QLatin1String("cancelled") || word == QLatin1String("refunded") || word == QLatin1String("deleted")) {
        return ColorRole::danger;
    }
    return ColorRole::neutral;
}

ColorRole segmentRole(int index) {
    static constexpr ColorRole roles[] = {ColorRole::accent, ColorRole::success, ColorRole::warning, ColorRole::purple,
                                          ColorRole::danger, ColorRole::cyan,    ColorRole::neutral};
    // The remainder keeps the sign of a negative index in C++, so 7 is added before the second
    // modulo: -1 gives -1, then 6, the last role. Index 7 wraps to 0.
    return roles[((index % 7) + 7) % 7];
}

} // namespace dashboard
