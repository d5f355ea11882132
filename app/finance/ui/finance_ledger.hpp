#pragma once

// The rules of the finance screens that hold no widgets: the list's filters,
// figures and export rows, the signed amount texts and their colours, the
// badge and pill colours, and the reading of a typed date.

#include "app/finance/api/finance_models.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/utils/report_column.hpp"
#include "app/shared/widgets/summary_cards.hpp"

#include <QList>
#include <QStringList>


namespace finance_ui {

inline const QString kAllTypes = QStringLiteral("All Types");
inline const QStringList kTypeFilters{kAllTypes, "Income", "Expense", "Payable", "Receivable"};
inline const QStringList kStatusFilters{"All Status", "Cleared", "Pending", "Overdue", "Deleted"};
inline const QStringList kTypes{"Income", "Expense", "Payable", "Receivable"};
inline const QStringList kFormStatuses{"Cleared", "Pending"};
inline const QStringList kAccounts{"Cash", "Bank", "Mobile Money", "Card"};
inline const QStringList kCategorySuggestions{"Sales Revenue",      "Supplier Payment", "Payroll",         "Rent",
                                              "Utilities",          "Inventory Purchase", "Customer Refund", "Owner Draw"};
inline const QStringList kCounterpartySuggestions{"Walk-in Customer", "Kampala Wholesale", "Eastline Traders",
                                                  "Staff Payroll",    "Veltmark Foods",    "Nile Distributors"};

struct ListFilters {
    QString search;
    QString type = kAllTypes;
    QString status = QStringLiteral("All Status");
};

/// The rows that pass the search (not trimmed, any case, in the number,
/// description, category, counterparty or reference) and both filters
/// (exact), in loaded order.
QList<FinanceTransaction> _filteredTransactions(const QList<FinanceTransaction>& rows, const ListFilters& filters);

/// The cards' figures, always over every loaded row.
struct Figures {
    double income = 0;
    double expenses = 0;
    double netIncome = 0;
    double cashFlow = 0;
    double payables = 0;
    int payableCount = 0;
    int expenseCount = 0;
};
Figures _figures(const QList<FinanceTransaction>& rows);
/// NET INCOME, EXPENSES, CASH FLOW and PAYABLES with the currency code.
QList<SummaryCardData> _summaryCards(const Figures& figures, const QString& currencyCode);

/// "+" or "-", the code, a space and the magnitude: +UGX 1,500.
QString _amountText(double amount, const QString& currencyCode);
/// Green from 0 up, else the theme's error colour.
ColorRole _amountRole(double amount);

ColorRole _typeRole(const QString& type);
/// The list's status badge colour.
ColorRole _statusBadgeRole(const QString& status);
/// The details page's status colour (compared after trimming, case counts).
ColorRole _statusRole(const QString& status);
/// "Manual" for empty or manual, "POS" for pos, else the source as written.
QString _sourceLabel(const QString& source);

/// The export's columns and the rows of the filtered records.
QList<ReportColumn> _exportColumns();
QList<ReportRow> _exportRows(const QList<FinanceTransaction>& rows);

} // namespace finance_ui
