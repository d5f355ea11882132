// The dashboard and push-device clients: their one route each, the
// summary's lenient reading, and the registration body.

#include "app/dashboard/api/dashboard_api_client.hpp"
#include "app/notifications/api/push_registration_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonDocument>
#include <QTest>

namespace {

// Reads the text without a client or a request. Text that is not a JSON object becomes an empty
// object, and so a summary of zeros.
DashboardSummary readSummary(const QByteArray& json) {
    return DashboardSummary::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

// Each test talks to the stub inside m_fixture: it records the last request for verifyRoute and
// gives the answer set with reply.
class DashboardApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and each data row, so a canned reply
    // or a recorded request does not reach the next one.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // An invalid QDateTime in a row means that the request has no such date, and the target must
    // then lack the parameter.
    void summaryQuery_data() {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("this month") << "this_month" << QDateTime() << QDateTime() << QByteArray("/api/dashboard/summary?period=this_month");
        QTest::newRow("range without dates") << "date_range" << QDateTime() << QDateTime() << QByteArray("/api/dashboard/summary?period=date_range");
        // One minute before midnight: the day sent must still be 1 February, as the local calendar
        // has it.
        QTest::newRow("specific date late in the day") << "specific_date" << QDateTime(QDate(2025, 2, 1), QTime(23, 59), Qt::LocalTime) << QDateTime()
                                                       << QByteArray("/api/dashboard/summary?period=specific_date&start=2025-02-01");
        QTest::newRow("range") << "date_range" << QDateTime(QDate(2025, 2, 1), QTime(0, 0), Qt::LocalTime) << QDateTime(QDate(2025, 2, 28), QTime(12, 0), Qt::LocalTime)
                               << QByteArray("/api/dashboard/summary?period=date_range&start=2025-02-01&end=2025-02-28");
    }

    void summaryQuery() {
        QFETCH(QString, period);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QByteArray, target);
        DashboardPeriodRequest request;
        request.period = period;
        // The column holds a plain QDateTime, so an invalid one is left out here to keep the
        // optional empty.
        if (start.isValid()) {
            request.start = start;
        }
        if (end.isValid()) {
            request.end = end;
        }
        run(DashboardApiClient().getSummary("tok", "biz", request));
        verifyRoute(m_fixture->stub.last(), "GET", target, "none", {});
    }

    // Feeds the reader mixed types: numbers as text, shares out of range, a null part and an
    // object where a list belongs.
    void summaryReading() {
        const DashboardSummary s = readSummary(R"({
            "period":{"label":"This month","start":"2025-02-01","year":2025},
            "kpis":{"revenue":"1500.5","sales_count":12.0,"profit":-3},
            "top_products":[{"name":"Soap","share":1.7},{"name":"Salt","share":-0.2},{"name":"Tea","share":"0.25"},"x"],
            "stock":null,
            "finance":{"types":{"a":1},"transactions":"7"},
            "customers":{"sources":[{"label":"Walk-in","share":0.5}],"total":"12"},
            "recent_sales":[{"receipt_number":"SAL-00001","amount":"99.5","created_at":"2025-02-01T10:00:00Z"}]})");
        QCOMPARE(s.kpis.revenue, 1500.5);
        QCOMPARE(s.kpis.salesCount, 12);
        QCOMPARE(s.kpis.profit, -3.0);
        // Four entries were sent; "x" is not an object and is dropped.
        QCOMPARE(s.topProducts.size(), 3);
        // Shares are clamped: 1.7 becomes 1, -0.2 becomes 0, and the text "0.25" is read as a
        // number within the range.
        QCOMPARE(s.topProducts[0].share, 1.0);
        QCOMPARE(s.topProducts[1].share, 0.0);
        QCOMPARE(s.topProducts[2].share, 0.25);
        // "stock" is null, which reads like an empty object: zeros and no segments.
        QCOMPARE(s.stock.totalItems, 0);
        QCOMPARE(s.stock.valuation, 0.0);
        QVERIFY(s.stock.categorySegments.isEmpty());
        // "types" is an object and not a list, so it reads as empty while "transactions" beside it
        // still counts.
        QVERIFY(s.finance.types.isEmpty());
        QCOMPARE(s.finance.transactions, 7);
        QCOMPARE(s.customers.total, 12);
        QCOMPARE(s.customers.sources[0].label, QStringLiteral("Walk-in"));
        QCOMPARE(s.recentSales[0].amount, 99.5);
        QCOMPARE(readSummary(R"({"kpis":{"sales_count":"12"}})").kpis.salesCount, 12);
        QVERIFY(readSummary("{}").yearlySeries.isEmpty());

        // An empty answer is a summary of zeros.
        m_fixture->stub.reply(200, {});
        QCOMPARE(run(DashboardApiClient().getSummary("tok", "biz", {})).kpis.revenue, 0.0);
        // Leniency ends at a record's own fields: a receipt number that is a number and not text
        // fails the whole answer.
        m_fixture->stub.reply(200, R"({"recent_sales":[{"receipt_number":5}]})");
        QVERIFY(as<ApiFormatError>(failureOf(DashboardApiClient().getSummary("tok", "biz", {}))));
    }

    void pushRegistration() {
        m_fixture->stub.reply(200, R"({"id":"dev-1"})");
        run(PushRegistrationApiClient().registerDevice("tok", "biz", "linux", "t-1", "Front desk", "1.5.7"));
        // The body must carry these four fields; the token and the business are not among them.
        verifyRoute(m_fixture->stub.last(), "POST", "/api/push/devices", "none",
                    {"platform", "device_token", "device_name", "app_version"});
        QCOMPARE(m_fixture->stub.last().json().value("device_name").toString(), QStringLiteral("Front desk"));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(DashboardApiClientTest)
#include "dashboard_api_client_test.moc"
