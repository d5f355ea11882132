#pragma once

// The currency code of the chosen business, which every screen puts before
// the money amounts it shows, and the dashboard's short money texts.

#include <QObject>
#include <QString>

/// Tells listeners that the currency code changed.
class CurrencyNotifier : public QObject {
    Q_OBJECT
public:
    const QString& value() const { return m_value; }

signals:
    void valueChanged(const QString& code);

private:
    friend class CurrencyFormatter;
    QString m_value = QStringLiteral("UGX");
};

class CurrencyFormatter {
public:
    CurrencyFormatter() = delete;

    /// The current currency code, never empty; "UGX" until a business's
    /// settings are applied.
    static QString activeCurrencyCode();
    /// Created on first use holding "UGX"; receives every new code.
    static CurrencyNotifier* notifier();
    /// Trims the code; a blank one is ignored. Otherwise the code, upper-cased,
    /// becomes the current one and listeners are told when it changed.
    static void setCurrency(const QString& code);
    /// The dashboard's short money text: `prefix` (the caller passes "-" for a
    /// negative amount), the code, a space and the magnitude with one decimal
    /// and "K", "M" or "B" from 1,000, else as a whole number.
    static QString compact(const QString& prefix, double amount);
};
