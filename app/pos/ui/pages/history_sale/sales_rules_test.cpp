// The rules of the sales record pages without a server: the history's time,
// status and search filters, the shown status, the money texts, paging, the
// key figures and the open-order rules of the history and of the queue.

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"

#include <QTest>

using namespace sales;

namespace {

// Local time, as in passesTime, whose range bounds come from the local start of day.
QDateTime at(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Customer, methods and payments stay as PosSaleRecord sets them; the "Walk-in" and "-" checks
// below rely on that.
PosSaleRecord sale(const QString& paymentStatus, const QString& status, const QString& channel = QStringLiteral("pos")) {
    PosSaleRecord record;
    record.paymentStatus = paymentStatus;
    record.status = status;
    record.channel = channel;
    return record;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table whose
// rows the slot of the same name is run with. Q_OBJECT in a source file needs the .moc include at
// the end.
class SalesRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The column names must equal the names fetched in timeFilter. The chosen day and range are no
    // columns: timeFilter fixes them at 4 March and at 3 to 5 March 2025.
    void timeFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("passes");
        // Wednesday 12 March 2025 at 15:00.
        const QDateTime wed = at(2025, 3, 12, 15, 0);
        // The lower bound is three days before `now`, Sunday at 15:00; this row and the next lie
        // one minute to either side of it.
        QTest::newRow("this week keeps Sunday 15:01") << "This Week" << wed << at(2025, 3, 9, 15, 1) << true;
        QTest::newRow("this week drops Sunday 14:59") << "This Week" << wed << at(2025, 3, 9, 14, 59) << false;
        // The upper bound is 24 hours after `now`, so tomorrow's sales pass until 15:00.
        QTest::newRow("this week keeps tomorrow before 15:00") << "This Week" << wed << at(2025, 3, 13, 14, 59) << true;
        // Monday 10 March at 15:00 less 8 days is Sunday 2 March at 15:00, the bound this row and
        // the next straddle.
        QTest::newRow("last week keeps the Sunday before last Monday after 15:00")
            << "Last Week" << wed << at(2025, 3, 2, 15, 1) << true;
        QTest::newRow("last week drops it before 15:00") << "Last Week" << wed << at(2025, 3, 2, 14, 59) << false;
        // The window closes at 15:00 on this Monday and not at midnight, so 14:59 is in and 15:01
        // is out.
        QTest::newRow("last week keeps this Monday before 15:00") << "Last Week" << wed << at(2025, 3, 10, 14, 59) << true;
        QTest::newRow("last week drops this Monday at 15:01") << "Last Week" << wed << at(2025, 3, 10, 15, 1) << false;
        QTest::newRow("today") << "Today" << wed << at(2025, 3, 12, 0, 0) << true;
        // Calendar days decide, not elapsed hours: 23:59 yesterday is about 15 hours back and
        // passes, while 01:00 today, 14 hours back, does not.
        QTest::newRow("yesterday") << "Yesterday" << wed << at(2025, 3, 11, 23, 59) << true;
        QTest::newRow("yesterday drops today") << "Yesterday" << wed << at(2025, 3, 12, 1, 0) << false;
        // A January date makes "Last Month" and "Last Year" cross the turn of the year.
        const QDateTime january = at(2025, 1, 10, 9, 0);
        QTest::newRow("January: last month is December before") << "Last Month" << january << at(2024, 12, 31, 23, 0) << true;
        // Same year but the wrong month: the month sought is December 2024.
        QTest::newRow("January: last month drops last January") << "Last Month" << january << at(2024, 1, 5, 9, 0) << false;
        QTest::newRow("this month") << "This Month" << january << at(2025, 1, 1, 0, 0) << true;
        QTest::newRow("last year") << "Last Year" << january << at(2024, 6, 1, 0, 0) << true;
        QTest::newRow("this year drops last year") << "This Year" << january << at(2024, 12, 31, 23, 59) << false;
        // The last day counts up to midnight, so 23:59 on 5 March is in and 00:00 on 6 March is
        // out.
        QTest::newRow("range keeps its last day's end") << "Date Range" << wed << at(2025, 3, 5, 23, 59) << true;
        QTest::newRow("range drops the next day") << "Date Range" << wed << at(2025, 3, 6, 0, 0) << false;
        // Exactly midnight on the first day must pass, though the comparison with the lower bound
        // is strict.
        QTest::newRow("range keeps its first day's start") << "Date Range" << wed << at(2025, 3, 3, 0, 0) << true;
        QTest::newRow("range drops the day before") << "Date Range" << wed << at(2025, 3, 2, 23, 59) << false;
        QTest::newRow("specific date") << "Specific Date" << wed << at(2025, 3, 4, 8, 0) << true;
        QTest::newRow("specific date drops another day") << "Specific Date" << wed << at(2025, 3, 5, 8, 0) << false;
        QTest::newRow("all time") << "All Time" << wed << at(2001, 1, 1, 0, 0) << true;
    }

    void timeFilter() {
        QFETCH(QString, filter);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, date);
        QFETCH(bool, passes);
        const std::optional<std::pair<QDate, QDate>> range = std::make_pair(QDate(2025, 3, 3), QDate(2025, 3, 5));
        // Day and range are handed over for every row, which also shows that the other filters
        // ignore them.
        QCOMPARE(passesTime(filter, date, now, QDate(2025, 3, 4), range), passes);
        // Without a chosen date or range every sale passes.
        if (filter == kSpecificDate || filter == kDateRange) {
            // This includes the rows that fail with a choice made, such as 6 March for the range.
            QVERIFY(passesTime(filter, date, now, std::nullopt, std::nullopt));
        }
    }

    void shownStatusAndSearch() {
        // The shown status, and the case-sensitive status filter on it.
        QCOMPARE(displayStatus(sale("Paid", "Completed")), QStringLiteral("Completed"));
        // An open payment wins over a finished sale.
        QCOMPARE(displayStatus(sale("Partial", "Completed")), QStringLiteral("Partial"));
        // A sale status of spaces counts as blank and cannot replace "Paid".
        QCOMPARE(displayStatus(sale("Paid", "  ")), QStringLiteral("Paid"));
        QCOMPARE(displayStatus(sale("", "Pending")), QStringLiteral("Pending"));
        // The blank payment status lets "completed" through in lower case, so the filter
        // "Completed" below fails on case alone.
        SaleRecord row = SaleRecord::fromApi(sale("", "completed"));
        row.receiptNumber = QStringLiteral("INV-00012");
        row.customer = QStringLiteral("Kinvara");
        HistoryFilter filter;
        filter.status = QStringLiteral("Completed");
        QVERIFY(!filter.passes(row, QDateTime::currentDateTime()));
        filter.status = kAllStatus;
        // "inv" matches the receipt number, "KINV" the customer, and the empty text everything;
        // QVERIFY2 names the search that failed.
        for (const char* search : {"inv", "KINV", ""}) {
            filter.search = QString::fromLatin1(search);
            QVERIFY2(filter.passes(row, QDateTime::currentDateTime()), search);
        }
        // The leading space is part of the search, and neither the number nor the name contains
        // it.
        filter.search = QStringLiteral(" inv");
        QVERIFY(!filter.passes(row, QDateTime::currentDateTime()));
        // Blank customers are walk-ins; a sale without methods shows "-".
        QCOMPARE(row.customer, QStringLiteral("Kinvara"));
        QCOMPARE(SaleRecord::fromApi(sale("Paid", "Completed")).customer, QStringLiteral("Walk-in"));
        QCOMPARE(SaleRecord::fromApi(sale("Paid", "Completed")).method, QStringLiteral("-"));
    }

    // The expected texts need "UGX" as the active currency code, which nothing in this test sets.
    void moneyTexts() {
        QCOMPARE(fmtCurrency(1234567.4), QStringLiteral("1,234,567"));
        // With the next check, this pins halves going away from zero on both sides.
        QCOMPARE(fmtCurrency(1234.5), QStringLiteral("1,235"));
        QCOMPARE(fmtCurrency(-1234.5), QStringLiteral("-1,235"));
        QCOMPARE(fmtCurrency(999), QStringLiteral("999"));
        QCOMPARE(formatCurrency(1240000), QStringLiteral("UGX 1.2M"));
        QCOMPARE(formatCurrency(15400), QStringLiteral("UGX 15.4K"));
        QCOMPARE(formatCurrency(999), QStringLiteral("UGX 999"));
        QCOMPARE(formatCurrency(0), QStringLiteral("UGX 0"));
        QCOMPARE(wholeNumber(15000.6), QStringLiteral("15001"));
        // The history table's total is the compact amount text.
        QCOMPARE(currencyShort(137000), QStringLiteral("UGX 137.0K"));
        QCOMPARE(currencyShort(1250), QStringLiteral("UGX 1.3K"));
        QCOMPARE(currencyShort(2500000), QStringLiteral("UGX 2.5M"));
        QCOMPARE(currencyShort(12.5), QStringLiteral("UGX 12.5"));
        // Rounding up to 1000 does not move the amount into the "K" form.
        QCOMPARE(currencyShort(999.999), QStringLiteral("UGX 1000"));
        // Money inputs show stored amounts exactly and read them back.
        QCOMPARE(amountInputText(1234.56), QStringLiteral("1,234.56"));
        QCOMPARE(amountInputText(12499.4), QStringLiteral("12,499.4"));
        // Zero leaves the input empty instead of showing "0".
        QCOMPARE(amountInputText(0), QString());
        QCOMPARE(parseAmountInput(QStringLiteral("1,234.56")), 1234.56);
        QCOMPARE(parseAmountInput(QStringLiteral(".")), 0.0);
        // The payment dialog's method: the first stored one, else "Cash".
        PosSaleRecord record;
        // The text is cut at the comma, so "Cash" here is dropped and not taken as the fallback.
        record.paymentMethod = QStringLiteral("Card, Cash");
        QCOMPARE(firstPaymentMethod(record), QStringLiteral("Card"));
        record.paymentMethod = QStringLiteral("  ");
        QCOMPARE(firstPaymentMethod(record), QStringLiteral("Cash"));
    }

    void pagingAndFigures() {
        // 11 rows at 10 round up to 2 pages, the second holding a single row.
        const Paging eleven = Paging::of(11, 1, 10);
        QCOMPARE(eleven.pageCount, 2);
        QCOMPARE(eleven.showingText(11), QStringLiteral("Showing 1 to 10 of 11"));
        QCOMPARE(Paging::of(11, 2, 10).showingText(11), QStringLiteral("Showing 11 to 11 of 11"));
        // Exactly one full page must not open an empty second one.
        QCOMPARE(Paging::of(10, 1, 10).pageCount, 1);
        // An empty list still has one page.
        QCOMPARE(Paging::of(0, 3, 10).pageCount, 1);
        // A page past the end (after a delete) shows the new last page.
        QCOMPARE(Paging::of(20, 3, 10).page, 2);
        // Page 2 at 15 a page starts at index 15, shown as row 16.
        QCOMPARE(Paging::of(16, 2, 15).showingText(16), QStringLiteral("Showing 16 to 16 of 16"));

        QList<SaleRecord> rows;
        // The unpaid rests are 300 for "Partial", 300 for "Unpaid" and 0 for "Pending", which
        // makes 600; the totals add up to 1900, or 475 for each of the 4 rows.
        for (const auto& [status, total, paid] : {std::tuple{"Completed", 1000.0, 1000.0}, std::tuple{"Partial", 500.0, 200.0},
                                                   std::tuple{"Unpaid", 300.0, 0.0}, std::tuple{"Pending", 100.0, 150.0}}) {
            SaleRecord row;
            row.status = QString::fromLatin1(status);
            row.total = total;
            row.paid = paid;
            rows.append(row);
        }
        const HistoryFigures figures = HistoryFigures::of(rows);
        QCOMPARE(figures.grossRevenue, 1900.0);
        QCOMPARE(figures.count, 4);
        QCOMPARE(figures.average, 475.0);
        QCOMPARE(figures.outstanding, 600.0); // overpaid pending counts 0
        // Without rows the average must be 0 and not the result of dividing by zero.
        QCOMPARE(HistoryFigures::of({}).average, 0.0);
    }

    // Each row carries two expected results because the queue and the history close different
    // statuses and count different channels.
    void openOrderRules_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("historyCounts");
        QTest::newRow("storefront completed") << " COMPLETED " << "storefront" << false << false;
        // The queue closes both spellings; the history closes only "cancelled", so this storefront
        // sale still counts there.
        QTest::newRow("storefront canceled") << "Canceled" << "storefront" << false << true;
        QTest::newRow("storefront voided") << "voided" << "Storefront " << false << false;
        // "Delivered" is closed for the history but not for the queue.
        QTest::newRow("storefront delivered stays queued") << "Delivered" << "storefront" << true << false;
        QTest::newRow("storefront paid") << "Paid" << "storefront" << true << true;
        QTest::newRow("storefront blank") << "" << "storefront" << true << true;
        QTest::newRow("till pending") << "Pending" << "pos" << true << true;
        // "Partial" is in neither list, and the "pos" channel alone does not make an order open.
        QTest::newRow("till partial") << "Partial" << "pos" << false << false;
        QTest::newRow("online processing") << "Processing" << "online" << true << true;
        // The online channel is enough for the queue, while the history asks for the storefront or
        // an open status.
        QTest::newRow("online paid") << "Paid" << "online" << true << false;
    }

    void openOrderRules() {
        QFETCH(QString, status);
        QFETCH(QString, channel);
        QFETCH(bool, queued);
        QFETCH(bool, historyCounts);
        // With the payment "Paid", displayStatus gives the sale's own status, so both rules judge
        // the same text; the blank status is the exception and is shown as "Paid".
        PosSaleRecord record = sale(QStringLiteral("Paid"), status, channel);
        QCOMPARE(isOpenOrder(record), queued);
        QCOMPARE(historyOpenOrderCount({SaleRecord::fromApi(record)}), historyCounts ? 1 : 0);
    }

    void orderFilter() {
        // The padded capitals show that the status is trimmed and lowered before it is compared.
        PosSaleRecord order = sale(QStringLiteral("Unpaid"), QStringLiteral(" UNPAID "), QStringLiteral("storefront"));
        order.customerPhone = QStringLiteral("+256 0772 100200");
        order.notes = QStringLiteral("Leave at gate");
        // "Pending" takes in unpaid orders, and the search is trimmed before it is looked for in
        // the phone number.
        QVERIFY(orderPasses(order, QStringLiteral("Pending"), QStringLiteral(" 0772 ")));
        QVERIFY(orderPasses(order, kAllStatus, QStringLiteral("GATE")));
        QVERIFY(!orderPasses(order, QStringLiteral("Processing"), QString()));
        // A status no filter names stays reachable through "All Status" only.
        order.status = QStringLiteral("Awaiting");
        QVERIFY(orderPasses(order, kAllStatus, QString()));
        QVERIFY(!orderPasses(order, QStringLiteral("Pending"), QString()));
        // An unknown filter text keeps no order.
        QVERIFY(!orderPasses(order, QStringLiteral("Anything"), QString()));
    }

    void exportRowsAndFilters() {
        SaleRecord row;
        row.receiptNumber = QStringLiteral("SAL-00001");
        row.date = at(2025, 1, 1, 9, 0);
        row.customer = QStringLiteral("Walk-in");
        // Item counts can be fractions, so the export must not turn them into whole numbers.
        row.itemCount = 2.5;
        row.method = QStringLiteral("Cash");
        row.status = QStringLiteral("Completed");
        row.total = 1500.5;
        const ReportRow out = exportRows({row}).first();
        QCOMPARE(out.value("receiptNo").toString(), QStringLiteral("SAL-00001"));
        QCOMPARE(out.value("date").toString(), QStringLiteral("1st Jan, 2025"));
        QCOMPARE(out.value("items").toDouble(), 2.5);
        QCOMPARE(out.value("total").toDouble(), 1500.5);
        HistoryFilter filter;
        filter.time = kDateRange;
        filter.range = std::make_pair(QDate(2025, 3, 3), QDate(2025, 3, 5));
        // Index 1 is the "Time" entry, as describe puts "Status" first.
        QCOMPARE(filter.describe().at(1).second, QStringLiteral("Date Range (3rd Mar, 2025 - 5th Mar, 2025)"));
        // No specific date is set, so the bare option text is expected; the range left from before
        // must not show up.
        filter.time = kSpecificDate;
        QCOMPARE(filter.describe().at(1).second, QStringLiteral("Specific Date"));
    }
};

// This main starts a QCoreApplication, so the rules run without a display.
QTEST_GUILESS_MAIN(SalesRulesTest)
#include "sales_rules_test.moc"
