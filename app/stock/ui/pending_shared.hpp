/*
 * Converts between doubles and the text of form fields. fmtQty and fmt write a number with its
 * trailing zeros cut, parseAmount reads such text back, commas included, and sectionPadding picks
 * a margin from the window's width.
 */
#pragma once

// Stand-ins for the shared form helpers until they land in app/shared.

#include <QString>

#include <cmath>

namespace pending {

inline QString fmtQty(double value) {
    if (value == std::floor(value) && std::isfinite(value)) {
        return QString::number(static_cast<qint64>(value));
    }
    // Three decimals at most: 2.5 becomes "2.500", then "2.5".
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    // The point stops the loop above, so 9.9999, written "10.000", ends as "10" and not "1".
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

inline QString groupDigits(const QString& digits) {
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        const int left = n - i - 1;
        if (left > 0 && left % 3 == 0) out += QLatin1Char(',');
    }
    return out;
}

/// Grouped money text: 1234.5 gives 1,234.5.
inline QString fmt(double value) {
    const double a = std::fabs(value);
    QString text = a == std::floor(a) ? QString::number(a, 'f', 0) : QString::number(a, 'f', 2);
    QString whole = text.section(QLatin1Char('.'), 0, 0);
    QString frac = text.contains(QLatin1Char('.')) ? text.section(QLatin1Char('.'), 1) : QString();
    while (frac.endsWith(QLatin1Char('0'))) frac.chop(1);
    QString out = groupDigits(whole);
    if (!frac.isEmpty()) out += QLatin1Char('.') + frac;
    // A tiny negative such as -0.001 rounds to "0" and gets no minus sign.
    if (value < 0 && out != QLatin1String("0")) out.prepend(QLatin1Char('-'));
    return out;
}

inline double parseAmount(QString text) {
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Empty, unreadable or infinite input gives 0, the same as a typed zero.
    return ok && std::isfinite(v) ? v : 0;
}

inline int sectionPadding(int windowWidth) { return windowWidth >= 600 ? 24 : 16; }

} // namespace pending
