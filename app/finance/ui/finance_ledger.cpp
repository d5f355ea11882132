/*
 * Works out what the finance pages show from loaded transactions, without widgets or stored state.
 * Rows pass through _filteredTransactions for the list and the export, while _figures adds up the
 * rows it is given and _summaryCards turns the sums into card texts. An amount's sign decides its
 * text and colour; type and status are matched with case, and an unknown word gets a default
 * colour.
 */
#include "app/finance/ui/finance_ledger.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/list_state.hpp"
#include "app/shared/utils/page_format.hpp"

#include <cmath>

namespace finance_ui {

namespace {

constexpr char16_t kTrendingUp = 0xe8e5;
constexpr char16_t kTrendingDown = 0xe8e3;
constexpr char16_t kSwapVert = 0xe8d5;
constexpr char16_t kPayments = 0xef63;

constexpr ColorRole kGreen = ColorRole::success;
constexpr ColorRole kAmber = ColorRole::amber;
constexpr ColorRole kBlue = ColorRole::accent;

} // namespace

QList<FinanceTransaction> _filteredTransactions(const QList<FinanceTransaction>& rows, const ListFilters& filters) {
    const QString& needle = filters.search;
    QList<FinanceTransaction> out;
    for (const FinanceTransaction& t : rows) {
        // Account and notes are not searched: "Bank" finds a row only if the word is in one of
        // these five fields.
        const bool found = ui::containsFolded(t.transactionNo, needle) || ui::containsFolded(t.description, needle) ||
                           ui::containsFolded(t.category, needle) || ui::containsFolded(t.counterparty, needle) ||
                           ui::containsFolded(t.reference, needle);
        // The "all" choice lets any row through; other choices must equal the row's text, so
        // "Pending" leaves out a row with "pending".
        const bool typeOk = filters.type == kAllTypes || filters.type == t.type;
        const bool statusOk = filters.status == QLatin1String(ui::kAllStatus) || filters.status == t.status;
        if (found && typeOk && statusOk) {
            out.append(t);
        }
    }
    return out;
}

Figures _figures(const QList<FinanceTransaction>& rows) {
    Figures f;
    for (const FinanceTransaction& t : rows) {
        // The sign splits the rows, whatever the type says: 500 and -200 give income 500, expenses
        // 200 and one expense record. Zero goes to neither side.
        if (t.amount > 0) {
            f.income += t.amount;
        }
        if (t.amount < 0) {
            f.expenses += std::fabs(t.amount);
            ++f.expenseCount;
        }
        f.cashFlow += t.amount;
        // Here the type decides. A pending Payable of -300 adds 300 to the expenses above and 300
        // to the payables, while a Cleared one counts as an expense alone.
        if (t.type == QLatin1String("Payable") && t.status != QLatin1String("Cleared")) {
            f.payables += std::fabs(t.amount);
            ++f.payableCount;
        }
    }
    f.netIncome = f.income - f.expenses;
    return f;
}

QList<SummaryCardData> _summaryCards(const Figures& f, const QString& code) {
    const auto money = [&code](double value) { return code + QLatin1Char(' ') + ui::_fmt(value); };
    // Net income and cash flow go in as magnitudes, so the word beside them carries the sign: a
    // net income of -200 shows 200 and "negative".
    return {
        {QStringLiteral("NET INCOME"), money(std::fabs(f.netIncome)),
         f.netIncome >= 0 ? QStringLiteral("positive") : QStringLiteral("negative"), f.netIncome >= 0, kTrendingUp,
         kGreen, QStringLiteral("income minus expenses")},
        {QStringLiteral("EXPENSES"), money(f.expenses), QStringLiteral("%1 records").arg(f.expenseCount), false,
         kTrendingDown, ColorRole::danger, QStringLiteral("total outflows")},
        {QStringLiteral("CASH FLOW"), money(std::fabs(f.cashFlow)),
         f.cashFlow >= 0 ? QStringLiteral("inflow") : QStringLiteral("outflow"), f.cashFlow >= 0, kSwapVert, kBlue,
         QStringLiteral("net movement")},
        {QStringLiteral("PAYABLES"), money(f.payables), QStringLiteral("%1 pending").arg(f.payableCount), false, kPayments,
         ColorRole::warning, QStringLiteral("outstanding dues")},
    };
}

QString _amountText(double amount, const QString& code) {
    // Zero gets a plus. The sign goes before the code, and fabs keeps the number from bringing a
    // second minus.
    return (amount >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + code + QLatin1Char(' ') +
           ui::_fmt(std::fabs(amount));
}

ColorRole _amountRole(double amount) {
    return amount >= 0 ? kGreen : ColorRole::error;
}

ColorRole _typeRole(const QString& type) {
    if (type == QLatin1String("Income")) {
        return kGreen;
    }
    if (type == QLatin1String("Expense")) {
        return ColorRole::error;
    }
    if (type == QLatin1String("Payable")) {
        return kAmber;
    }
    // Receivable ends up here, along with any type not named above.
    return kBlue;
}

// Compares without trimming, unlike _statusRole: " Cleared" is muted here but success there.
ColorRole _statusBadgeRole(const QString& status) {
    if (status == QLatin1String("Cleared")) {
        return kGreen;
    }
    if (status == QLatin1String("Pending")) {
        return kAmber;
    }
    if (status == QLatin1String("Overdue")) {
        return ColorRole::error;
    }
    return ColorRole::muted;
}

ColorRole _statusRole(const QString& status) {
    const QString s = status.trimmed();
    if (s == QLatin1String("Cleared")) {
        return ColorRole::success;
    }
    if (s == QLatin1String("Overdue")) {
        return ColorRole::danger;
    }
    if (s == QLatin1String("Pending")) {
        return ColorRole::warning;
    }
    return ColorRole::neutral;
}

QString _sourceLabel(const QString& source) {
    const QString s = source.trimmed().toLower();
    // Blank text counts as manual too. The lower-case copy serves the comparison alone: " Stock "
    // falls through and comes back as "Stock".
    if (s.isEmpty() || s == QLatin1String("manual")) {
        return QStringLiteral("Manual");
    }
    if (s == QLatin1String("pos")) {
        return QStringLiteral("POS");
    }
    return source.trimmed();
}

QList<ReportColumn> _exportColumns() {
    using A = ReportColumn::Alignment;
    // The ids must match the keys that _exportRows writes, since a row holds its values by key.
    return {
        {QStringLiteral("id"), QStringLiteral("Transaction ID"), 1.4, A::left, false, true},
        {QStringLiteral("date"), QStringLiteral("Date"), 1.2, A::left, false, false},
        {QStringLiteral("type"), QStringLiteral("Type"), 1.1, A::left, false, false},
        {QStringLiteral("category"), QStringLiteral("Category"), 1.7, A::left, false, false},
        {QStringLiteral("description"), QStringLiteral("Description"), 2.2, A::left, false, false},
        {QStringLiteral("account"), QStringLiteral("Account"), 1.2, A::left, false, false},
        {QStringLiteral("amount"), QStringLiteral("Amount"), 1.4, A::left, true, true},
        {QStringLiteral("status"), QStringLiteral("Status"), 1.1, A::left, false, false},
    };
}

QList<ReportRow> _exportRows(const QList<FinanceTransaction>& rows) {
    QList<ReportRow> out;
    for (const FinanceTransaction& t : rows) {
        // The id column carries the transaction number, not the record's id, and the amount goes
        // in as a signed number without the currency code.
        out.append(ReportRow{
            {QStringLiteral("id"), t.transactionNo},
            {QStringLiteral("date"), ui::_dateText(t.transactionDate)},
            {QStringLiteral("type"), t.type},
            {QStringLiteral("category"), t.category},
            {QStringLiteral("description"), t.description},
            {QStringLiteral("account"), t.account},
            {QStringLiteral("amount"), t.amount},
            {QStringLiteral("status"), t.status},
        });
    }
    return out;
}

} // namespace finance_ui
