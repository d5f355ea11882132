/*
 * Keeps the current currency code in one notifier shared by all callers and writes short money
 * texts with it.
 */
#include "app/shared/utils/currency_formatter.hpp"

#include <cmath>

CurrencyNotifier* CurrencyFormatter::notifier() {
    static CurrencyNotifier instance;
    return &instance;
}

QString CurrencyFormatter::activeCurrencyCode() {
    return notifier()->m_value;
}

void CurrencyFormatter::setCurrency(const QString& code) {
    const QString normalized = code.trimmed().toUpper();
    if (normalized.isEmpty() || normalized == notifier()->m_value) {
        return;
    }
    notifier()->m_value = normalized;
    // Emitted after the value is stored, so a slot that calls activeCurrencyCode() gets the new
    // code.
    emit notifier()->valueChanged(normalized);
}

QString CurrencyFormatter::compact(const QString& prefix, double amount) {
    // Drops the sign, so a minus appears only through `prefix`: "-" and -1500 give "-UGX 1.5K".
    const double m = std::fabs(amount);
    const QString head = prefix + activeCurrencyCode() + QLatin1Char(' ');
    // The thresholds are tested before rounding: 999,999 gives "1000.0K".
    if (m >= 1e9) {
        return head + QString::number(m / 1e9, 'f', 1) + QLatin1Char('B');
    }
    if (m >= 1e6) {
        return head + QString::number(m / 1e6, 'f', 1) + QLatin1Char('M');
    }
    if (m >= 1e3) {
        return head + QString::number(m / 1e3, 'f', 1) + QLatin1Char('K');
    }
    // Rounded after the tests: 999.6 gives "1000", not "1.0K".
    return head + QString::number(static_cast<qint64>(std::llround(m)));
}
