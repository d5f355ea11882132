#pragma once

// The dashboard's texts and small rules: number, money and trend texts, the
// period choices and their labels, the range picker's taps, the chart's scale
// and the status colours of the panels.

#include "app/dashboard/api/dashboard_models.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace dashboard {

inline const QString kThisMonth = QStringLiteral("This Month");
inline const QString kLastMonth = QStringLiteral("Last Month");
inline const QString kSpecificDate = QStringLiteral("Specific Date");
inline const QString kDateRange = QStringLiteral("Date Range");
/// The period choices in the order of the drop-down.
QStringList periodChoices();

/// A whole number grouped by thousands with "," (12,345).
QString _number(qint64 value);
/// The compact money text with the sign written once ahead of the code.
QString _money(double amount);
/// "+" above 0, one decimal and "%": +12.3%, 0.0%, -4.0%.
QString _trend(double percentage);
/// A share (0 to 1) as a whole percentage: 0.125 gives 13.
int sharePercent(double share);
/// The chart tooltip's value: the code, a space, the millions with one decimal and "M".
QString tooltipMillions(double millions);

/// The chosen period as the header shows it and as it is asked for.
struct PeriodChoice {
    QString filter = kThisMonth;
    std::optional<QDate> specificDate;
    std::optional<QDate> rangeStart;
    std::optional<QDate> rangeEnd;

    QString label() const;
    DashboardPeriodRequest request() const;
};

/// The range picker's selection and its tap rule.
struct RangeSelection {
    std::optional<QDate> start;
    std::optional<QDate> end;

    void tap(const QDate& day);
    bool complete() const { return start && end; }
};

/// Empty cells before the 1st of the month in a Monday-first grid.
int leadingBlanks(const QDate& firstOfMonth);

/// The twelve months with zero figures, for an empty series.
QList<DashboardMonthlyPoint> emptyYearSeries();
/// The value axis' top: 1.1 times the largest value, 1 when all are 0.
double chartScale(const QList<double>& values);

/// The roles of the panels' status colours by word.
ColorRole _statusRole(const QString& status);
/// Role i of the seven segment colours (taken modulo 7).
ColorRole segmentRole(int index);

} // namespace dashboard
