/*
 * Turns stored sales into the rows, texts and totals of a sales history and an orders queue,
 * without widgets or server calls. The history works on SaleRecord: fromApi settles customer,
 * method, status and date once, and the filter, figures, open-order count and export read those
 * settled values. The queue's functions read PosSaleRecord directly, so they see the sale's own
 * status where the history sees the displayed one. The one piece of changeable state is the
 * replaceable clock; texts with a currency code ask CurrencyFormatter for it on each call.
 */
#include "app/pos/ui/pages/history_sale/sales_rules.hpp"

#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/page_format.hpp"

#include <algorithm>
#include <cmath>

namespace sales {

namespace {

// The static sits inside the function, so it is constructed before its first use even when another
// static initialiser asks for the time.
std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> current;
    return current;
}

// Statuses and channels are compared after this step: " COMPLETED " becomes "completed", which the
// lower-case lists below can match.
QString lowerTrim(const QString& text) {
    return text.trimmed().toLower();
}

} // namespace

QDateTime now() {
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void setClockForTesting(std::function<QDateTime()> fixed) {
    clock() = std::move(fixed);
}

// The sign comes from the rounded value and the digits from its absolute value, so -0.4 gives "0"
// without a minus and the grouping sees digits alone.
QString fmtCurrency(double amount) {
    const double rounded = std::round(amount);
    const QString digits = QString::number(std::fabs(rounded), 'f', 0);
    return (rounded < 0 ? QStringLiteral("-") : QString()) + ui::groupThousands(digits);
}

QString wholeNumber(double amount) {
    const double rounded = std::round(amount);
    // Rounding -0.4 gives negative zero, which compares equal to 0; plain zero is formatted in its
    // place so that no minus can appear.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

// The signed amount is tested before rounding: 1240000 gives 1.2M and 15400 gives 15.4K, while 999
// and negative amounts take the whole form, so -5000 ends as "-5000".
QString formatCurrency(double amount) {
    const QString head = CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ');
    if (amount >= 1'000'000) {
        return head + QString::number(amount / 1'000'000, 'f', 1) + QLatin1Char('M');
    }
    if (amount >= 1'000) {
        return head + QString::number(amount / 1'000, 'f', 1) + QLatin1Char('K');
    }
    return head + wholeNumber(amount);
}

QString currencyWhole(double amount) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + fmtCurrency(amount);
}

QString currencyShort(double amount) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + ui::compactAmount(amount);
}

QString qtyText(double quantity) {
    return ui::_fmtQty(quantity);
}

QString amountInputText(double amount) {
    if (amount == 0) {
        return {};
    }
    // Two decimals at most are stored; the text keeps them as they are.
    QString text = QString::number(std::fabs(amount), 'f', 2);
    // Two fixed decimals guarantee a point, and the point stops this loop, so zeros of the whole
    // part survive: 1500 goes from "1500.00" to "1500." and loses the point below.
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return ui::thousandsSeparated(text);
}

double parseAmountInput(const QString& text) {
    return ui::_parseAmount(text);
}

// The blank tests trim, but "Paid" must match exactly. Payment "Partial" on a "Completed" sale
// shows "Partial"; payment "Paid" on the same sale shows "Completed".
QString displayStatus(const PosSaleRecord& sale) {
    const bool paymentBlankOrPaid =
        sale.paymentStatus.trimmed().isEmpty() || sale.paymentStatus == QLatin1String("Paid");
    if (paymentBlankOrPaid && !sale.status.trimmed().isEmpty()) {
        return sale.status;
    }
    return sale.paymentStatus;
}

QString customerOrWalkIn(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Walk-in") : trimmed;
}

double balanceDue(const PosSaleRecord& sale) {
    // An overpaid sale, total 100 and paid 150, owes 0 and not -50.
    return std::max(0.0, sale.totalAmount - sale.amountPaid);
}

QString firstPaymentMethod(const PosSaleRecord& sale) {
    const QString method = sale.paymentMethod.trimmed();
    if (method.isEmpty()) {
        return QStringLiteral("Cash");
    }
    // "Card, Cash" gives "Card"; a text without a comma comes back whole.
    return method.section(QLatin1Char(','), 0, 0).trimmed();
}

const QStringList& paymentMethods() {
    static const QStringList methods{QStringLiteral("Cash"), QStringLiteral("Mobile Money"), QStringLiteral("Card"),
                                     QStringLiteral("Bank")};
    return methods;
}

SaleRecord SaleRecord::fromApi(const PosSaleRecord& sale) {
    SaleRecord row;
    row.id = sale.id;
    row.receiptNumber = sale.receiptNumber;
    row.customer = customerOrWalkIn(sale.customerName);
    row.itemCount = sale.itemCount;
    row.total = sale.totalAmount;
    row.paid = sale.amountPaid;
    // The method text is kept whole here, "Card, Cash" included, unlike in firstPaymentMethod. The
    // payments list is the fallback and gives its first entry.
    if (!sale.paymentMethod.trimmed().isEmpty()) {
        row.method = sale.paymentMethod;
    } else if (!sale.payments.isEmpty()) {
        row.method = sale.payments.first().method;
    } else {
        row.method = QStringLiteral("-");
    }
    row.status = displayStatus(sale);
    row.channel = sale.channel;
    // A sale without a creation time takes the present one, so the time filters treat it as a sale
    // made now.
    row.date = sale.createdAt.value_or(now());
    return row;
}

// passesTime compares these texts letter for letter. One changed here alone would match no branch
// there and let every sale pass.
const QStringList& historyTimeOptions() {
    static const QStringList options{kAllTime,
                                     QStringLiteral("Today"),
                                     QStringLiteral("Yesterday"),
                                     QStringLiteral("This Week"),
                                     QStringLiteral("Last Week"),
                                     QStringLiteral("This Month"),
                                     QStringLiteral("Last Month"),
                                     QStringLiteral("This Year"),
                                     QStringLiteral("Last Year"),
                                     kSpecificDate,
                                     kDateRange};
    return options;
}

// HistoryFilter::passes compares these with the row's status exactly, so a row with another status
// or other casing shows only under "All Status".
const QStringList& historyStatusOptions() {
    static const QStringList options{kAllStatus,
                                     QStringLiteral("Completed"),
                                     QStringLiteral("Partial"),
                                     QStringLiteral("Unpaid"),
                                     QStringLiteral("Pending"),
                                     QStringLiteral("Refunded")};
    return options;
}

// The caller gives the present time, so a whole list can be judged at one instant. "All Time" and
// any unknown text fall through to the last return and pass.
bool passesTime(const QString& time, const QDateTime& date, const QDateTime& now,
                const std::optional<QDate>& specificDate, const std::optional<std::pair<QDate, QDate>>& range) {
    const QDate day = date.date();
    const QDate today = now.date();
    const int weekday = today.dayOfWeek();
    if (time == QLatin1String("Today")) {
        return day == today;
    }
    if (time == QLatin1String("Yesterday")) {
        return day == now.addSecs(-24 * 3600).date();
    }
    if (time == QLatin1String("This Week")) {
        // Both bounds keep the time of day of `now` and are excluded. On Wednesday 12 March at
        // 15:00 the weekday is 3, so the window runs from Sunday 9 March 15:00 to Thursday 13
        // March 15:00.
        return date > now.addDays(-weekday) && date < now.addSecs(24 * 3600);
    }
    if (time == QLatin1String("Last Week")) {
        // On that Wednesday this is Monday 10 March at 15:00, and 8 days before it is Sunday 2
        // March at 15:00.
        const QDateTime monday = now.addDays(-(weekday - 1));
        return date > monday.addDays(-8) && date < monday;
    }
    if (time == QLatin1String("This Month")) {
        return day.year() == today.year() && day.month() == today.month();
    }
    if (time == QLatin1String("Last Month")) {
        // addMonths carries the year: in January 2025 this gives 1 December 2024, and the year
        // comparison then rejects December 2023.
        const QDate previous = QDate(today.year(), today.month(), 1).addMonths(-1);
        return day.year() == previous.year() && day.month() == previous.month();
    }
    if (time == QLatin1String("This Year")) {
        return day.year() == today.year();
    }
    if (time == QLatin1String("Last Year")) {
        return day.year() == today.year() - 1;
    }
    if (time == kSpecificDate) {
        return !specificDate || day == *specificDate;
    }
    if (time == kDateRange) {
        if (!range) {
            return true;
        }
        const QDateTime start = range->first.startOfDay();
        const QDateTime end = range->second.startOfDay();
        // Both chosen days count in full. For 3 to 5 March, a sale at exactly 00:00 on the 3rd
        // passes because it is later than one second before, and the end is 00:00 on the 6th,
        // excluded.
        return date > start.addSecs(-1) && date < end.addDays(1);
    }
    return true;
}

bool HistoryFilter::passes(const SaleRecord& row, const QDateTime& at) const {
    // The search is not trimmed, so " inv" looks for the space as well and misses "INV-00012".
    const QString needle = search.toLower();
    const bool searchOk = needle.isEmpty() || row.receiptNumber.toLower().contains(needle)
        || row.customer.toLower().contains(needle);
    const bool statusOk = status == kAllStatus || row.status == status;
    return searchOk && statusOk && passesTime(time, row.date, at, specificDate, range);
}

QList<SaleRecord> HistoryFilter::apply(const QList<SaleRecord>& rows, const QDateTime& at) const {
    QList<SaleRecord> kept;
    for (const SaleRecord& row : rows) {
        if (passes(row, at)) {
            kept.append(row);
        }
    }
    return kept;
}

ReportFilters HistoryFilter::describe() const {
    QString timeText = time;
    // Without a chosen date the bare option text stands, which fits passesTime letting every sale
    // through in that case.
    if (time == kSpecificDate && specificDate) {
        timeText = QStringLiteral("Specific Date (") + DateFormatter::formatWithOrdinal(*specificDate) + QLatin1Char(')');
    } else if (time == kDateRange && range) {
        timeText = QStringLiteral("Date Range (") + DateFormatter::formatWithOrdinal(range->first) + QStringLiteral(" - ")
            + DateFormatter::formatWithOrdinal(range->second) + QLatin1Char(')');
    }
    return {{QStringLiteral("Status"), status}, {QStringLiteral("Time"), timeText}};
}

// `size` must be above 0 because it divides. The division rounds up: 11 rows at 10 give (11 + 9) /
// 10 = 2 pages. An empty list still has one page, which keeps the clamp's bounds in order.
Paging Paging::of(int count, int page, int size) {
    Paging paging;
    paging.pageCount = count == 0 ? 1 : (count + size - 1) / size;
    paging.page = std::clamp(page, 1, paging.pageCount);
    // `start` is a zero-based index and `end` lies one past the last row: page 2 of 11 rows at 10
    // gives 10 and 11.
    paging.start = (paging.page - 1) * size;
    paging.end = std::min(paging.page * size, count);
    return paging;
}

QString Paging::showingText(int count) const {
    // `end` needs no correction, since an index one past the last row equals that row's number
    // counted from 1.
    return QStringLiteral("Showing %1 to %2 of %3").arg(start + 1).arg(end).arg(count);
}

HistoryFigures HistoryFigures::of(const QList<SaleRecord>& rows) {
    HistoryFigures figures;
    figures.count = static_cast<int>(rows.size());
    for (const SaleRecord& row : rows) {
        figures.grossRevenue += row.total;
        if (row.status == QLatin1String("Pending") || row.status == QLatin1String("Partial")
            || row.status == QLatin1String("Unpaid")) {
            // The floor applies to each row, so an overpaid sale does not lower what others owe:
            // rests of 300 and -50 add up to 300, not 250.
            figures.outstanding += std::max(0.0, row.total - row.paid);
        }
    }
    figures.average = figures.count == 0 ? 0 : figures.grossRevenue / figures.count;
    return figures;
}

// The displayed status decides here, so a storefront sale that is "Completed" with a "Partial"
// payment counts as open, while isOpenOrder leaves it out.
int historyOpenOrderCount(const QList<SaleRecord>& rows) {
    static const QStringList closed{QStringLiteral("completed"), QStringLiteral("delivered"),
                                    QStringLiteral("cancelled"), QStringLiteral("voided")};
    static const QStringList open{QStringLiteral("pending"), QStringLiteral("processing"),
                                  QStringLiteral("out for delivery"), QStringLiteral("unpaid")};
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const SaleRecord& row) {
        const QString status = lowerTrim(row.status);
        return !closed.contains(status) && (lowerTrim(row.channel) == QLatin1String("storefront") || open.contains(status));
    }));
}

QList<ReportRow> exportRows(const QList<SaleRecord>& rows) {
    QList<ReportRow> out;
    out.reserve(rows.size());
    for (const SaleRecord& row : rows) {
        // Items and total stay numbers, while the date goes in as finished text. The keys tie each
        // value to its report column.
        out.append({{QStringLiteral("receiptNo"), row.receiptNumber},
                    {QStringLiteral("date"), DateFormatter::formatWithOrdinal(row.date)},
                    {QStringLiteral("customer"), row.customer},
                    {QStringLiteral("items"), row.itemCount},
                    {QStringLiteral("method"), row.method},
                    {QStringLiteral("status"), row.status},
                    {QStringLiteral("total"), row.total}});
    }
    return out;
}

// The lists differ from the history's: "canceled" is closed here too, "delivered" is not, and the
// online channel counts like the storefront.
bool isOpenOrder(const PosSaleRecord& sale) {
    static const QStringList closed{QStringLiteral("completed"), QStringLiteral("cancelled"),
                                    QStringLiteral("canceled"), QStringLiteral("voided")};
    static const QStringList open{QStringLiteral("pending"), QStringLiteral("processing"),
                                  QStringLiteral("out for delivery"), QStringLiteral("unpaid")};
    const QString status = lowerTrim(sale.status);
    const QString channel = lowerTrim(sale.channel);
    return !closed.contains(status)
        && (channel == QLatin1String("storefront") || channel == QLatin1String("online") || open.contains(status));
}

bool orderPasses(const PosSaleRecord& sale, const QString& statusFilter, const QString& search) {
    const QString status = lowerTrim(sale.status);
    // Starting at false means an unknown filter text keeps nothing, the opposite of passesTime.
    bool statusOk = false;
    if (statusFilter == kAllStatus) {
        statusOk = true;
    } else if (statusFilter == QLatin1String("Pending")) {
        // Unpaid orders belong to "Pending", as in OrderFigures, so the filter and the pending
        // figure agree.
        statusOk = status == QLatin1String("pending") || status == QLatin1String("unpaid");
    } else if (statusFilter == QLatin1String("Processing")) {
        statusOk = status == QLatin1String("processing");
    } else if (statusFilter == QLatin1String("Out for Delivery")) {
        statusOk = status == QLatin1String("out for delivery");
    }
    const QString needle = lowerTrim(search);
    const bool searchOk = needle.isEmpty() || sale.receiptNumber.toLower().contains(needle)
        || sale.customerName.toLower().contains(needle) || sale.customerPhone.toLower().contains(needle)
        || sale.shippingAddress.toLower().contains(needle) || sale.notes.toLower().contains(needle);
    return statusOk && searchOk;
}

OrderFigures OrderFigures::of(const QList<PosSaleRecord>& orders) {
    OrderFigures figures;
    for (const PosSaleRecord& order : orders) {
        const QString status = lowerTrim(order.status);
        if (status == QLatin1String("pending") || status == QLatin1String("unpaid")) {
            ++figures.pending;
        } else if (status == QLatin1String("processing")) {
            ++figures.processing;
        } else if (status == QLatin1String("out for delivery")) {
            ++figures.outForDelivery;
        }
        // Every order adds its full total, even one whose status fits none of the three counts,
        // such as a paid storefront order.
        figures.queueValue += order.totalAmount;
    }
    return figures;
}

} // namespace sales
