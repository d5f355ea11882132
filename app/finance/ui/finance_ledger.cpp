#include "app/finance/ui/finance_ledger.hpp"

#include "app/finance/ui/shared_bridge.hpp"
#include "app/shared/theme/app_theme.hpp"

#include <QRegularExpression>

#include <cmath>

namespace finance_ui {

namespace {

constexpr char16_t kTrendingUp = 0xe8e5;
constexpr char16_t kTrendingDown = 0xe8e3;
constexpr char16_t kSwapVert = 0xe8d5;
constexpr char16_t kPayments = 0xef63;

const QColor kGreen(0x16, 0xA3, 0x4A);
const QColor kAmber(0xB4, 0x53, 0x09);
const QColor kBlue(0x25, 0x63, 0xEB);

bool contains(const QString& haystack, const QString& needle) {
    return haystack.toLower().contains(needle);
}

} // namespace

QList<FinanceTransaction> _filteredTransactions(const QList<FinanceTransaction>& rows, const ListFilters& filters) {
    const QString needle = filters.search.toLower();
    QList<FinanceTransaction> out;
    for (const FinanceTransaction& t : rows) {
        const bool found = needle.isEmpty() || contains(t.transactionNo, needle) || contains(t.description, needle) ||
                           contains(t.category, needle) || contains(t.counterparty, needle) ||
                           contains(t.reference, needle);
        const bool typeOk = filters.type == kAllTypes || filters.type == t.type;
        const bool statusOk = filters.status == kAllStatus || filters.status == t.status;
        if (found && typeOk && statusOk) {
            out.append(t);
        }
    }
    return out;
}

Figures _figures(const QList<FinanceTransaction>& rows) {
    Figures f;
    for (const FinanceTransaction& t : rows) {
        if (t.amount > 0) {
            f.income += t.amount;
        }
        if (t.amount < 0) {
            f.expenses += std::fabs(t.amount);
            ++f.expenseCount;
        }
        f.cashFlow += t.amount;
        if (t.type == QLatin1String("Payable") && t.status != QLatin1String("Cleared")) {
            f.payables += std::fabs(t.amount);
            ++f.payableCount;
        }
    }
    f.netIncome = f.income - f.expenses;
    return f;
}

QList<SummaryCardData> _summaryCards(const Figures& f, const QString& code) {
    const auto money = [&code](double value) { return code + QLatin1Char(' ') + bridge::fmt(value); };
    return {
        {QStringLiteral("NET INCOME"), money(std::fabs(f.netIncome)),
         f.netIncome >= 0 ? QStringLiteral("positive") : QStringLiteral("negative"), f.netIncome >= 0, kTrendingUp,
         kGreen, QStringLiteral("income minus expenses")},
        {QStringLiteral("EXPENSES"), money(f.expenses), QStringLiteral("%1 records").arg(f.expenseCount), false,
         kTrendingDown, QColor(0xDC, 0x26, 0x26), QStringLiteral("total outflows")},
        {QStringLiteral("CASH FLOW"), money(std::fabs(f.cashFlow)),
         f.cashFlow >= 0 ? QStringLiteral("inflow") : QStringLiteral("outflow"), f.cashFlow >= 0, kSwapVert, kBlue,
         QStringLiteral("net movement")},
        {QStringLiteral("PAYABLES"), money(f.payables), QStringLiteral("%1 pending").arg(f.payableCount), false, kPayments,
         QColor(0xF5, 0x9E, 0x0B), QStringLiteral("outstanding dues")},
    };
}

QString _amountText(double amount, const QString& code) {
    return (amount >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + code + QLatin1Char(' ') +
           bridge::fmt(std::fabs(amount));
}

QColor _amountColor(double amount) {
    return amount >= 0 ? kGreen : AppTheme::errorColor();
}

QColor _typeColor(const QString& type) {
    if (type == QLatin1String("Income")) {
        return kGreen;
    }
    if (type == QLatin1String("Expense")) {
        return AppTheme::errorColor();
    }
    if (type == QLatin1String("Payable")) {
        return kAmber;
    }
    return kBlue;
}

QColor _statusBadgeColor(const QString& status) {
    if (status == QLatin1String("Cleared")) {
        return kGreen;
    }
    if (status == QLatin1String("Pending")) {
        return kAmber;
    }
    if (status == QLatin1String("Overdue")) {
        return AppTheme::errorColor();
    }
    return AppTheme::colors().textMuted;
}

QColor _statusColor(const QString& status) {
    const QString s = status.trimmed();
    if (s == QLatin1String("Cleared")) {
        return kGreen;
    }
    if (s == QLatin1String("Overdue")) {
        return QColor(0xDC, 0x26, 0x26);
    }
    if (s == QLatin1String("Pending")) {
        return QColor(0xF5, 0x9E, 0x0B);
    }
    return QColor(0x6B, 0x72, 0x80);
}

QString _sourceLabel(const QString& source) {
    const QString s = source.trimmed().toLower();
    if (s.isEmpty() || s == QLatin1String("manual")) {
        return QStringLiteral("Manual");
    }
    if (s == QLatin1String("pos")) {
        return QStringLiteral("POS");
    }
    return source.trimmed();
}

std::optional<QDate> _day(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid()) {
        return std::nullopt;
    }
    return date->date();
}

std::optional<QDate> _parseFinanceDate(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{1,2})(?:st|nd|rd|th)?\s+([A-Za-z]{3,})\s+(\d{4})$)"));
    const QRegularExpressionMatch m = pattern.match(t);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<int> month = bridge::monthNumber(m.captured(2));
    if (!month) {
        return std::nullopt;
    }
    // Day 0 and days past the month's end roll over, as a calendar does.
    const QDate first(m.captured(3).toInt(), *month, 1);
    return first.addDays(m.captured(1).toInt() - 1);
}

QList<ReportColumn> _exportColumns() {
    using A = ReportColumn::Alignment;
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
        out.append(ReportRow{
            {QStringLiteral("id"), t.transactionNo},
            {QStringLiteral("date"), bridge::ordinalDateText(t.transactionDate)},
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

ReportFilters _exportFilters(const ListFilters& filters) {
    return {{QStringLiteral("Type"), filters.type}, {QStringLiteral("Status"), filters.status}};
}

} // namespace finance_ui
