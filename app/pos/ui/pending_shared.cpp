/*
 * Turns money amounts and quantities into display text, and reads typed money back into a number.
 * Stored amounts and text being typed go through the same digit grouping, so both get their commas
 * the same way. Parsing takes the commas out again, which lets a formatted field be read directly.
 */
#include "app/pos/ui/pending_shared.hpp"

#include "app/shared/utils/currency_formatter.hpp"

#include <QRegularExpression>

#include <cmath>

namespace ui {

namespace {

// Expects digits only, since a sign or point would be counted as a digit. A comma goes in when the
// number of digits left is a multiple of three: 1234567 gives 1,234,567.
QString group(const QString& digits) {
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        out.append(digits[i]);
        const int left = n - i - 1;
        if (left > 0 && left % 3 == 0) {
            out.append(QLatin1Char(','));
        }
    }
    return out;
}

} // namespace

QString _fmt(double amount) {
    // Rounding the magnitude keeps the sign out of the grouping; it is put back at the end.
    const double rounded = std::round(std::fabs(amount) * 100) / 100;
    QString text = QString::number(rounded, 'f', 2);
    // 1234.00 becomes 1234 and 12.50 becomes 12.5, while 12.05 stays as it is.
    if (text.endsWith(QLatin1String(".00"))) {
        text.chop(3);
    } else if (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    const int dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot);
    // An amount such as -0.001 rounds to zero and must not show as "-0".
    const bool negative = amount < 0 && rounded != 0;
    return (negative ? QStringLiteral("-") : QString()) + group(whole) + fraction;
}

QString _currencyText(double amount) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + _fmt(amount);
}

QString _fmtQty(double quantity) {
    // The size limit keeps the cast within qint64; larger whole numbers take the text route below.
    if (quantity == std::floor(quantity) && std::fabs(quantity) < 1e15) {
        return QString::number(static_cast<qint64>(quantity));
    }
    QString text = QString::number(quantity, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

QString thousandsSeparated(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    QString clean;
    for (QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) {
            clean.append(c);
        }
    }
    // Only the first two pieces are used, so 1234.5.6 becomes 1,234.5.
    const QStringList pieces = clean.split(QLatin1Char('.'));
    const QString whole = pieces.value(0);
    const QString decimals = pieces.size() > 1 ? QStringLiteral(".") + pieces.value(1) : QString();
    if (whole.isEmpty() && decimals.isEmpty()) {
        return QString();
    }
    return group(whole) + decimals;
}

double _parseAmount(const QString& text) {
    bool ok = false;
    const double v = QString(text).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
    // Empty or unreadable text counts as 0, so callers cannot tell it from a typed 0.
    return ok ? v : 0;
}

ThousandsSeparatorFormatter* ThousandsSeparatorFormatter::attach(QLineEdit* field) {
    return new ThousandsSeparatorFormatter(field);
}

// The field is the parent and deletes the formatter with itself.
ThousandsSeparatorFormatter::ThousandsSeparatorFormatter(QLineEdit* field) : QObject(field) {
    QObject::connect(field, &QLineEdit::textEdited, this, [field](const QString& text) {
        const QString formatted = thousandsSeparated(text);
        // setText does not emit textEdited, so this handler does not call itself again.
        if (formatted != text) {
            field->setText(formatted);
        }
        field->setCursorPosition(field->text().size());
    });
}

} // namespace ui
