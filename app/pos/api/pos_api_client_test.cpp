// The sales client: routes, identities and bodies of its seven calls, and
// how sales with their lines and payments read (times in local time).

#include "app/pos/api/pos_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// The client has no fields, so one constant instance can serve all tests.
const PosApiClient kClient;

// Reads a record without the server. Text that is no JSON object becomes an empty object, which
// gives a record of defaults.
PosSaleRecord readSale(const QByteArray& json) {
    return PosSaleRecord::fromJson(QJsonDocument::fromJson(json).object());
}

// The same order as the put() calls in PosSaleDraft::toJson(); a field added there must be added
// here too.
const QStringList kSaleKeys{"request_id", "device_id", "customer_id", "customer_name", "customer_phone",
                            "discount_amount", "tax_amount", "prices_include_tax", "amount_paid", "items", "payments"};
// Unlike a new sale, an update has neither "amount_paid" nor "items": the sold lines cannot be
// changed through it.
const QStringList kUpdateKeys{"request_id", "device_id", "customer_id", "customer_name", "customer_phone",
                              "discount_amount", "tax_amount", "prices_include_tax", "payments"};

} // namespace

// Runs the client against the fixture's stub server and then inspects the request the stub
// recorded or the record that was read.
class PosApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees the
    // requests of another.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // One row per call. "target" includes the /api prefix that the client's own paths lack, and
    // "identity" names where the request and device ids travel: nowhere, in the body or in the
    // headers.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/pos/sales") << "none" << QStringList();
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/pos/sales/s1") << "none" << QStringList();
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/pos/sales") << "body" << kSaleKeys;
        QTest::newRow("update") << "update" << QByteArray("PUT") << QByteArray("/api/pos/sales/s1") << "body" << kUpdateKeys;
        QTest::newRow("status") << "status" << QByteArray("PATCH") << QByteArray("/api/pos/sales/s1/status") << "none" << QStringList{"status"};
        QTest::newRow("payment") << "payment" << QByteArray("POST") << QByteArray("/api/pos/sales/s1/payments") << "body" << QStringList{"request_id", "device_id", "method", "amount", "reference"};
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << QByteArray("/api/pos/sales/s1") << "headers" << QStringList();
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // The lambdas delay the calls, so a row sends just the one it names; at() throws when a
        // row's name has no entry.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listSales("tok", "biz")); }},
            {"get", [] { return failureOf(kClient.getSale("tok", "biz", "s1")); }},
            {"create", [] { return failureOf(kClient.createSale("tok", "biz", {})); }},
            {"update", [] { return failureOf(kClient.updateSale("tok", "biz", {}, "s1")); }},
            {"status", [] { return failureOf(kClient.updateSaleStatus("tok", "biz", "s1")); }},
            {"payment", [] { return failureOf(kClient.recordSalePayment("tok", "biz", {}, "s1")); }},
            {"delete", [] { return failureOf(kClient.deleteSale("tok", "biz", "s1")); }},
        };
        // Checked first, so that a call that threw is reported by its own error text and not by a
        // confusing route mismatch.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
        // The key list proves only that "status" is present, so the exact body is compared to pin
        // its value.
        if (call == QLatin1String("status")) {
            QCOMPARE(m_fixture->stub.last().body, QByteArray(R"({"status":"Completed"})"));
        }
    }

    // Covers who fills in which ids, then the shape of a line and of an update's payment.
    void saleBodyKeepsThePaymentsIdsAsGiven() {
        PosSaleDraft draft;
        PosSaleItemDraft line;
        line.stockItemId = QStringLiteral("i1");
        line.itemName = QStringLiteral("Phone");
        line.quantity = 1;
        line.unitPrice = 350000;
        line.serials = {QStringLiteral("IMEI-1")};
        draft.items = {line};
        PosSalePaymentDraft cash;
        cash.method = QStringLiteral("Cash");
        cash.amount = 350000;
        draft.payments = {cash};
        run(kClient.createSale("tok", "biz", draft));
        const QJsonObject body = m_fixture->stub.last().json();
        // createSale() completes the ids of the sale itself. The nested payment is written with
        // the ids it holds, which are empty here.
        const QJsonObject payment = body.value("payments").toArray()[0].toObject();
        QCOMPARE(payment.value("request_id").toString(), QString());
        QCOMPARE(payment.value("device_id").toString(), QString());
        // JsonOut keeps the order of its put() calls, whereas QJsonObject sorts its keys, so this
        // list is in writing order.
        QCOMPARE(line.toJson().keys(), QStringList({"stock_item_id", "item_name", "quantity", "unit_price", "serials"}));
        QCOMPARE(body.value("items").toArray()[0].toObject().value("serials").toArray()[0].toString(), QStringLiteral("IMEI-1"));

        // A draft whose ids are set keeps them; an empty device id gets the installation's.
        draft.requestId = QStringLiteral("req-keep");
        const PosSaleDraft ready = run(draft.withLocalIdentity());
        QCOMPARE(ready.requestId, QStringLiteral("req-keep"));
        QVERIFY(ready.deviceId.startsWith(QLatin1String("device-")));

        PosSaleUpdateDraft update;
        PosSalePaymentUpdateDraft paid;
        paid.method = QStringLiteral("Card");
        // 09:00 local time becomes 06:00 UTC, so this expectation, like the time checks further
        // down, needs a local zone three hours ahead of UTC.
        paid.createdAt = QDateTime(QDate(2025, 4, 2), QTime(9, 0), Qt::LocalTime);
        update.payments = {paid};
        QCOMPARE(QJsonDocument::fromJson(update.toJson().toJson()).object().value("payments").toArray()[0].toObject().value("created_at").toString(),
                 QStringLiteral("2025-04-02T06:00:00.000Z"));
        // An update's payment has no ids of its own but does carry its time, the reverse of a new
        // sale's payment.
        QCOMPARE(paid.toJson().keys(), QStringList({"method", "amount", "reference", "created_at"}));
    }

    void twoDeletesSendTwoRequestIds() {
        run(kClient.deleteSale("tok", "biz", "s1"));
        run(kClient.deleteSale("tok", "biz", "s1"));
        // Indexes 0 and 1 are the two deletes because init() gave this test a fresh stub. Equal
        // ids would make the second delete look like a retry of the first.
        QVERIFY(m_fixture->stub.requests()[0].header("x-request-id") != m_fixture->stub.requests()[1].header("x-request-id"));
    }

    void list() {
        StubServer& stub = m_fixture->stub;
        // An object where the list should be reads as no sales instead of throwing.
        stub.reply(200, R"({"sales":{"id":"s1"}})");
        QVERIFY(run(kClient.listSales("tok", "biz")).isEmpty());
        // The bare 4 is skipped, which leaves two sales and puts s2 at index 1.
        stub.reply(200, R"({"sales":[{"id":"s1"},4,{"id":"s2","channel":"storefront"}]})");
        const QList<PosSaleRecord> sales = run(kClient.listSales("tok", "biz"));
        QCOMPARE(sales.size(), 2);
        QCOMPARE(sales[1].channel, QStringLiteral("storefront"));
    }

    void sale_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<double>("itemCount");
        QTest::addColumn<bool>("pricesIncludeTax");
        QTest::addColumn<bool>("hasCreatedAt");
        QTest::newRow("defaults") << QByteArray("{}") << "pos" << 0.0 << false << false;
        // The "pos" default replaces a missing or null channel; an empty string that was sent is
        // kept.
        QTest::newRow("empty channel stays") << QByteArray(R"({"channel":""})") << "" << 0.0 << false << false;
        QTest::newRow("null channel") << QByteArray(R"({"channel":null})") << "pos" << 0.0 << false << false;
        // Numbers may arrive as text, but the tax flag in the next row must be a real JSON true.
        QTest::newRow("item count text") << QByteArray(R"({"item_count":"3"})") << "pos" << 3.0 << false << false;
        QTest::newRow("tax flag as text") << QByteArray(R"({"prices_include_tax":"true"})") << "pos" << 0.0 << false << false;
        QTest::newRow("tax flag") << QByteArray(R"({"prices_include_tax":true})") << "pos" << 0.0 << true << false;
        // A time that cannot be parsed leaves the field without a value and does not fail the
        // sale.
        QTest::newRow("unparsable time") << QByteArray(R"({"created_at":"Tuesday"})") << "pos" << 0.0 << false << false;
        QTest::newRow("time") << QByteArray(R"({"created_at":"2025-04-02T06:00:00.123456Z"})") << "pos" << 0.0 << false << true;
    }

    void sale() {
        QFETCH(QByteArray, json);
        QFETCH(QString, channel);
        QFETCH(double, itemCount);
        QFETCH(bool, pricesIncludeTax);
        QFETCH(bool, hasCreatedAt);
        const PosSaleRecord s = readSale(json);
        QCOMPARE(s.channel, channel);
        QCOMPARE(s.itemCount, itemCount);
        QCOMPARE(s.pricesIncludeTax, pricesIncludeTax);
        QCOMPARE(s.createdAt.has_value(), hasCreatedAt);
        if (hasCreatedAt) {
            // The time of day alone does not tell which zone it is in, so the spec is checked too.
            // The fraction .123456 is cut to 123 milliseconds.
            QCOMPARE(s.createdAt->timeSpec(), Qt::LocalTime);
            QCOMPARE(s.createdAt->time(), QTime(9, 0, 0, 123));
        }
    }

    void linesAndPayments() {
        // Mixes good and odd values: the totals "1000" and "500" are numeric text, the entry "x"
        // is no object and is dropped, and the amount "abc" reads as 0.
        const PosSaleRecord s = readSale(R"({"id":"s1","receipt_number":"SAL-00001","total_amount":"1000",
            "items":[{"id":"l1","stock_item_id":"i1","item_name":"Soap","quantity":2,"unit_price":"500","line_total":1000,"serials":[]},"x"],
            "payments":[{"id":"p1","method":"Cash","amount":"abc","reference":"","created_at":"2025-04-02T06:00:00Z"}]})");
        QCOMPARE(s.totalAmount, 1000.0);
        QCOMPARE(s.items.size(), 1);
        QCOMPARE(s.items[0].unitPrice, 500.0);
        QCOMPARE(s.payments[0].amount, 0.0);
        QCOMPARE(s.payments[0].createdAt->time(), QTime(9, 0));
        // Wrong types in text fields and serials are errors even inside lenient lists: the
        // leniency covers entries that are no objects, not faulty fields within an object.
        for (const QByteArray json : {QByteArray(R"({"customer_name":1})"), QByteArray(R"({"items":[{"serials":"x"}]})"),
                                      QByteArray(R"({"payments":[{"id":2}]})")}) {
            bool failed = false;
            try {
                readSale(json);
            } catch (const ApiFormatError&) {
                failed = true;
            }
            QVERIFY2(failed, json.constData());
        }
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(PosApiClientTest)
#include "pos_api_client_test.moc"
