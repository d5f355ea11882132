/*
 * Turns amounts, quantities and dates into the texts that pages show, and typed text back into
 * values. Full amounts go through _fmt and groupThousands, while compactAmount does its own
 * rounding and adds no currency code. Date texts are reduced to a calendar day first and then
 * worded by DateFormatter. Missing dates become "-", and text that cannot be parsed gives 0 or no
 * value, so callers get no error to handle. The currency code is shared state, read anew at each
 * call.
 */
#include "app/shared/utils/page_format.hpp"

#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/date_formatter.hpp"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace ui {

namespace {

/// Cuts trailing zeros after a point, and the point when nothing remains.
QString trimFraction(QString text) {
    // Without this check a whole number would lose its own zeros, and "100" would become "1".
    if (!text.contains(QLatin1Char('.'))) {
        return text;
    }
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

} // namespace

QString groupThousands(const QString& digits) {
    static const QRegularExpression onlyDigits(QStringLiteral("^\\d+$"));
    // Anything but plain digits, such as a signed, fractional or empty text, comes back unchanged,
    // so callers split off the sign and the fraction first.
    if (!onlyDigits.match(digits).hasMatch()) {
        return digits;
    }
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        out.append(digits.at(i));
        // A comma follows a digit when a multiple of three digits is still to come: in 1234567
        // that is after the 1 (6 left) and after the 4 (3 left), giving 1,234,567.
        const qsizetype rest = n - i - 1;
        if (rest > 0 && rest % 3 == 0) {
            out.append(QLatin1Char(','));
        }
    }
    return out;
}

// Works on the size alone and adds the sign last: -1234.5 becomes "1234.50", is trimmed to
// "1234.5", grouped to "1,234.5" and then gets its minus.
QString _fmt(double amount) {
    if (!std::isfinite(amount)) {
        return QStringLiteral("0");
    }
    const double magnitude = std::fabs(amount);
    QString text = magnitude == std::floor(magnitude) ? QString::number(magnitude, 'f', 0)
                                                      : trimFraction(QString::number(magnitude, 'f', 2));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point);
    text = groupThousands(whole) + fraction;
    // A small negative such as -0.004 rounds to "0" and must not be shown as "-0".
    if (amount < 0 && text != QLatin1String("0")) {
        text.prepend(QLatin1Char('-'));
    }
    return text;
}

QString _currencyText(double amount) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + _fmt(amount);
}

QString compactAmount(double amount) {
    const auto roundHalfAway = [](double value, int decimals) {
        const double scale = std::pow(10.0, decimals);
        return std::round(value * scale) / scale;
    };
    const double a = std::fabs(amount);
    QString text;
    // The unit is picked before rounding, so 999999 stays in thousands and gives "1000.0K", while
    // 1000000 gives "1.0M".
    if (a >= 1e6) {
        text = QString::number(roundHalfAway(a / 1e6, 1), 'f', 1) + QLatin1Char('M');
    } else if (a >= 1e3) {
        text = QString::number(roundHalfAway(a / 1e3, 1), 'f', 1) + QLatin1Char('K');
    } else if (a == std::floor(a)) {
        text = QString::number(static_cast<qint64>(a));
    } else {
        text = QString::number(roundHalfAway(a, 2), 'f', 2);
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return amount < 0 ? QLatin1Char('-') + text : text;
}

QString _fmtQty(double quantity) {
    if (!std::isfinite(quantity)) {
        return QStringLiteral("0");
    }
    if (quantity == std::floor(quantity)) {
        return QString::number(quantity, 'f', 0);
    }
    // Up to three decimals and no grouping: 2.5 gives "2.5". A value like -0.0004 is trimmed to
    // "-0", which the next line turns into "0".
    QString text = trimFraction(QString::number(quantity, 'f', 3));
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Regroups an amount text, keeping only digits and points, so old commas, letters and signs drop
// out. Only the first two pieces around the points count: "1234.5.6" gives "1,234.5". A point at
// the end is kept, so "1234." gives "1,234.".
QString thousandsSeparated(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    QString cleaned;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) {
            cleaned.append(c);
        }
    }
    const QStringList pieces = cleaned.split(QLatin1Char('.'));
    const QString whole = pieces.value(0);
    const QString decimal = pieces.size() >= 2 ? QLatin1Char('.') + pieces.at(1) : QString();
    if (whole.isEmpty() && decimal.isEmpty()) {
        return QString();
    }
    return groupThousands(whole) + decimal;
}

// Reads "1,250.50" as 1250.5. Empty or malformed text gives 0, so the result alone cannot tell a
// typed zero from unreadable text.
double _parseAmount(const QString& text) {
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    cleaned = cleaned.trimmed();
    if (!number.match(cleaned).hasMatch()) {
        return 0;
    }
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

std::optional<int> _monthNumber(const QString& word) {
    struct Entry {
        const char* word;
        int month;
    };
    // Whole words only, so "janu" finds nothing. "may" stands once because its short and long
    // forms are the same, and September has the extra form "sept".
    static constexpr std::array<Entry, 24> kWords{{
        {"jan", 1},  {"january", 1}, {"feb", 2},  {"february", 2}, {"mar", 3},  {"march", 3},
        {"apr", 4},  {"april", 4},   {"may", 5},  {"jun", 6},      {"june", 6}, {"jul", 7},
        {"july", 7}, {"aug", 8},     {"august", 8}, {"sep", 9},    {"sept", 9}, {"september", 9},
        {"oct", 10}, {"october", 10}, {"nov", 11}, {"november", 11}, {"dec", 12}, {"december", 12},
    }};
    const QString lower = word.toLower();
    for (const Entry& e : kWords) {
        if (lower == QLatin1String(e.word)) {
            return e.month;
        }
    }
    return std::nullopt;
}

QString monthShortName(int month) {
    return monthLongName(month).left(3);
}

QString monthLongName(int month) {
    static const std::array<const char*, 12> kNames{"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? QString::fromLatin1(kNames[month - 1]) : QString();
}

// Reads dates such as "5th Mar, 2025", with the suffix and comma optional. The suffix is not
// compared with the number.
std::optional<QDate> _parseFormDate(const QString& text) {
    static const QRegularExpression grammar(
        QStringLiteral(R"(^(\d{1,2})(?:st|nd|rd|th)?[ \t]+([A-Za-z]{3,})[ \t]+(\d{4})$)"));
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    const QRegularExpressionMatch m = grammar.match(cleaned.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<int> month = _monthNumber(m.captured(2));
    if (!month) {
        return std::nullopt;
    }
    const QDate first(m.captured(3).toInt(), *month, 1);
    if (!first.isValid()) {
        return std::nullopt;
    }
    // Counting on from the first of the month lets a day past its end run into the next: 31 Feb
    // 2025 is 1 Feb plus 30 days, 3 Mar 2025.
    return first.addDays(m.captured(1).toInt() - 1);
}

QString _emptyDash(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("-") : trimmed;
}

QString _dateText(const std::optional<QDate>& date) {
    if (!date || !date->isValid()) {
        return QStringLiteral("-");
    }
    return DateFormatter::formatWithOrdinal(*date);
}

QString _dateText(const std::optional<QDateTime>& time) {
    const QDate day = calendarDay(time);
    return day.isValid() ? DateFormatter::formatWithOrdinal(day) : QStringLiteral("-");
}

QDate calendarDay(const QDateTime& time) {
    // Takes the day as the time itself holds it, with no change of time zone.
    return time.isValid() ? time.date() : QDate();
}

QDate calendarDay(const std::optional<QDateTime>& time) {
    return time ? calendarDay(*time) : QDate();
}

QDateTime dayTime(const QDate& day) {
    // startOfDay gives the first moment that exists on that day, which is later than 00:00 where a
    // clock change skips midnight.
    return day.isValid() ? day.startOfDay(Qt::LocalTime) : QDateTime();
}

QString wireDay(const QDate& day) {
    if (!day.isValid()) {
        return QString();
    }
    // Zero padding fixes the widths, so 5 March 2025 gives "2025-03-05".
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

} // namespace ui
