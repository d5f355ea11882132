/*
 * Writes a date as the day with its English ordinal suffix, the month and the year, using fixed
 * month names so that the text does not depend on the locale. The QDateTime overload passes its
 * date part to the QDate one.
 */
#include "app/shared/utils/date_formatter.hpp"

#include <array>

QString DateFormatter::formatWithOrdinal(const QDate& date) {
    static constexpr std::array<const char*, 12> kMonths{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An invalid QDate has month 0, which would index before the start of kMonths.
    if (!date.isValid()) {
        return {};
    }
    const QString day = QString::number(date.day());
    QString suffix = QStringLiteral("th");
    // 11, 12 and 13 keep "th": 21 gives "21st", 11 gives "11th".
    if (day.endsWith(QLatin1Char('1')) && !day.endsWith(QLatin1String("11"))) {
        suffix = QStringLiteral("st");
    } else if (day.endsWith(QLatin1Char('2')) && !day.endsWith(QLatin1String("12"))) {
        suffix = QStringLiteral("nd");
    } else if (day.endsWith(QLatin1Char('3')) && !day.endsWith(QLatin1String("13"))) {
        suffix = QStringLiteral("rd");
    }
    return day + suffix + QLatin1Char(' ') + QLatin1String(kMonths[date.month() - 1]) + QStringLiteral(", ")
        + QString::number(date.year());
}

QString DateFormatter::formatWithOrdinal(const QDateTime& time) {
    return formatWithOrdinal(time.date());
}
