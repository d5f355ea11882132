#pragma once

// The rules behind the sales history, the sale detail page and the orders
// queue, without widgets: the texts of amounts and statuses, the row model of
// the history, its search, status and time filters, paging, the key figures
// and the open-order rules of the history and of the queue.

#include "app/pos/api/pos_models.hpp"
#include "app/shared/utils/report_column.hpp"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sales {

/// The present local time of the sales pages (time filters, new payment
/// rows); tests put a fixed clock in place.
QDateTime now();
/// Puts `clock` in place; an empty function restores the system clock.
void setClockForTesting(std::function<QDateTime()> clock);

/// Whole units, halves away from zero, "," between thousands: 1234567.4
/// gives 1,234,567 and -1234.5 gives -1,235.
QString fmtCurrency(double amount);
/// The history's and the queue's short money text: the currency code, a
/// space and the amount in millions ("M") or thousands ("K") with one
/// decimal, else whole without grouping.
QString formatCurrency(double amount);
/// Whole units without grouping: 15000.6 gives 15001.
QString wholeNumber(double amount);
/// The currency code, a space and `fmtCurrency` of the amount.
QString currencyWhole(double amount);
/// The history table's total: the currency code, a space and the compact
/// amount text (137000 gives "UGX 137.0K", 12.5 gives "UGX 12.5").
QString currencyShort(double amount);
/// The shared quantity text (`_fmtQty`).
QString qtyText(double quantity);
/// An amount as a money input shows it: "," between thousands and the
/// decimals as stored (1234.56 gives 1,234.56; 0 gives "").
QString amountInputText(double amount);
/// A money input's text read as a number: every "," removed; 0 when it
/// does not read as one.
double parseAmountInput(const QString& text);

/// The status a sale is shown and filtered by: the payment status, unless
/// it is blank or exactly "Paid" and the sale status is not blank.
QString displayStatus(const PosSaleRecord& sale);
/// "Walk-in" for a blank name, else the name trimmed.
QString customerOrWalkIn(const QString& name);
/// Total minus paid, never below 0.
double balanceDue(const PosSaleRecord& sale);
/// The sale's first method, cut at the first ",": "Cash" when blank.
QString firstPaymentMethod(const PosSaleRecord& sale);

/// The methods offered by the payment dialog and the editing form.
const QStringList& paymentMethods();

/// One row of the sales history.
struct SaleRecord {
    QString id;
    QString receiptNumber;
    QString customer;
    double itemCount = 0;
    double total = 0;
    double paid = 0;
    QString method;
    QString status;
    QString channel;
    QDateTime date;

    static SaleRecord fromApi(const PosSaleRecord& sale);
};

inline const QString kAllStatus = QStringLiteral("All Status");
inline const QString kAllTime = QStringLiteral("All Time");
inline const QString kSpecificDate = QStringLiteral("Specific Date");
inline const QString kDateRange = QStringLiteral("Date Range");

const QStringList& historyTimeOptions();
const QStringList& historyStatusOptions();

struct HistoryFilter {
    QString search;
    QString status = kAllStatus;
    QString time = kAllTime;
    std::optional<QDate> specificDate;
    std::optional<std::pair<QDate, QDate>> range;

    bool passes(const SaleRecord& row, const QDateTime& now) const;
    QList<SaleRecord> apply(const QList<SaleRecord>& rows, const QDateTime& now) const;
    /// "Status" and "Time" as the exports describe them.
    ReportFilters describe() const;
};

/// The time rule alone.
bool passesTime(const QString& time, const QDateTime& date, const QDateTime& now,
                const std::optional<QDate>& specificDate, const std::optional<std::pair<QDate, QDate>>& range);

/// The page of a list of `count` rows, `size` to a page, with the current page `page`.
struct Paging {
    int pageCount = 1;
    int page = 1;
    int start = 0;
    int end = 0;

    static Paging of(int count, int page, int size);
    /// "Showing 1 to 10 of 11".
    QString showingText(int count) const;
};

struct HistoryFigures {
    double grossRevenue = 0;
    int count = 0;
    double average = 0;
    double outstanding = 0;

    static HistoryFigures of(const QList<SaleRecord>& rows);
};

/// The history's open-order count over every loaded row.
int historyOpenOrderCount(const QList<SaleRecord>& rows);

/// The export's rows (every filtered row) under the sales-report column keys.
QList<ReportRow> exportRows(const QList<SaleRecord>& rows);

// The orders queue.
inline const QStringList kOrderStatusOptions{QStringLiteral("All Status"), QStringLiteral("Pending"),
                                            QStringLiteral("Processing"), QStringLiteral("Out for Delivery")};

/// A sale the queue keeps: not completed, cancelled, canceled or voided, and
/// of the storefront or online channel or still pending, processing, out
/// for delivery or unpaid.
bool isOpenOrder(const PosSaleRecord& sale);
bool orderPasses(const PosSaleRecord& sale, const QString& statusFilter, const QString& search);

struct OrderFigures {
    int pending = 0;
    int processing = 0;
    int outForDelivery = 0;
    double queueValue = 0;

    static OrderFigures of(const QList<PosSaleRecord>& orders);
};

} // namespace sales
