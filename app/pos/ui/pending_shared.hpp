#pragma once

// Stand-ins for the shared money texts and money input until the shared
// helpers land; same names and behaviour, removed at that merge.

#include <QLineEdit>
#include <QObject>
#include <QString>

namespace ui {

QString _fmt(double amount);
QString _currencyText(double amount);
QString _fmtQty(double quantity);
QString thousandsSeparated(const QString& text);
double _parseAmount(const QString& text);

class ThousandsSeparatorFormatter : public QObject {
public:
    static ThousandsSeparatorFormatter* attach(QLineEdit* field);

private:
    explicit ThousandsSeparatorFormatter(QLineEdit* field);
};

} // namespace ui
