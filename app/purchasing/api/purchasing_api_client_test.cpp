// The purchasing client: routes and bodies, and how purchase orders with
// their lines and payments read.

#include "app/purchasing/api/purchasing_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <functional>

namespace {

// The client has no fields, so one const object can serve all the rows.
const PurchasingApiClient kClient;

// Going through the JSON parser gives values the types of a real answer. A misspelt literal would
// parse to an empty object and read as an order of defaults, so check the JSON first when a row
// fails oddly.
PurchaseOrderRecord readOrder(const QByteArray& json) {
    return PurchaseOrderRecord::fromJson(QJsonDocument::fromJson(json).object());
}

// The keys that both create and update have to send, even for a draft with nothing filled in.
const QStringList kDraftKeys{"request_id", "device_id", "supplier_name", "reference", "expected_date", "delivery_fee",
                             "notes", "status", "payment_status", "items", "payments"};

} // namespace

// Checks the client from two sides. The route rows make whole calls and look at the request the
// fixture's stub received, while the other tests call fromJson and toJson directly on small
// literals and drafts.
class PurchasingApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row as well, so the last request in the stub
    // belongs to the row being checked.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // The call column is the key into the map in routes(). The identity column says where the
    // request identity is expected: nowhere for reads, in the body for drafts and in the headers
    // for the delete.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/purchasing") << "none" << QStringList();
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/purchasing/p1") << "none" << QStringList();
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/purchasing") << "body" << kDraftKeys;
        QTest::newRow("update") << "update" << QByteArray("PATCH") << QByteArray("/api/purchasing/p1") << "body" << kDraftKeys;
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << QByteArray("/api/purchasing/p1") << "headers" << QStringList();
        // Receiving sends no order fields, only the identity and the lines.
        QTest::newRow("receive") << "receive" << QByteArray("POST") << QByteArray("/api/purchasing/p1/receive") << "body" << QStringList{"request_id", "device_id", "items"};
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // Each call sits in a lambda, so building the map sends nothing and only the row's own
        // call runs.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listPurchases("tok", "biz")); }},
            {"get", [] { return failureOf(kClient.getPurchase("tok", "biz", "p1")); }},
            {"create", [] { return failureOf(kClient.createPurchase("tok", "biz", {})); }},
            {"update", [] { return failureOf(kClient.updatePurchase("tok", "biz", {}, "p1")); }},
            {"delete", [] { return failureOf(kClient.deletePurchase("tok", "biz", "p1")); }},
            {"receive", [] { return failureOf(kClient.receivePurchase("tok", "biz", {}, "p1")); }},
        };
        // Checked before the route, so a failed call is reported by its own message. A new row
        // needs an entry in the map too, because at() throws on an unknown name.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    // Each row gives only the keys it is about; the remaining columns show what is read when a key
    // is missing.
    void order_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("paymentStatus");
        QTest::addColumn<int>("itemCount");
        QTest::addColumn<QString>("displayId");
        // With neither a number nor an id the display id is empty, not a bare "PO-".
        QTest::newRow("defaults") << QByteArray("{}") << "Draft" << "Unpaid" << 0 << "";
        // A fractional number is cut, not rounded: 3.9 reads as 3.
        QTest::newRow("fraction cut") << QByteArray(R"({"item_count":3.9})") << "Draft" << "Unpaid" << 3 << "";
        QTest::newRow("whole number text") << QByteArray(R"({"item_count":"4"})") << "Draft" << "Unpaid" << 4 << "";
        // Text is treated more strictly than a number: "4.5" is not cut to 4 but falls back to 0.
        QTest::newRow("decimal text") << QByteArray(R"({"item_count":"4.5"})") << "Draft" << "Unpaid" << 0 << "";
        // The spaces around the order number do not reach the display id.
        QTest::newRow("number") << QByteArray(R"({"order_number":" PO-00012 ","status":"Received","payment_status":"Paid"})") << "Received" << "Paid" << 0 << "PO-00012";
        // Without an order number the id's first eight characters are used in capitals, so
        // 3f2a9c1e becomes 3F2A9C1E.
        QTest::newRow("long id") << QByteArray(R"({"id":"3f2a9c1e-1111-2222"})") << "Draft" << "Unpaid" << 0 << "PO-3F2A9C1E";
    }

    void order() {
        QFETCH(QByteArray, json);
        QFETCH(QString, status);
        QFETCH(QString, paymentStatus);
        QFETCH(int, itemCount);
        QFETCH(QString, displayId);
        const PurchaseOrderRecord o = readOrder(json);
        QCOMPARE(o.status, status);
        QCOMPARE(o.paymentStatus, paymentStatus);
        QCOMPARE(o.itemCount, itemCount);
        QCOMPARE(o.displayId(), displayId);
        // None of the rows has an items key, which must read as an empty list and not as an error.
        QVERIFY(o.items.isEmpty());
    }

    // Mixes numbers and numbers sent as text, such as "150" beside 50, since both forms must read
    // alike.
    void linesAndPayments() {
        const PurchaseOrderRecord o = readOrder(R"({"total":"150","balance_due":50,
            "items":[{"id":"l1","item_name":"Rice","quantity":"10","unit_cost":15,"line_total":150},null],
            "payments":[{"id":"pay1","payment_date":"2025-02-01","method":"Cash","amount":100}]})");
        QCOMPARE(o.total, 150.0);
        // The null entry in the list is skipped, which leaves one line of two.
        QCOMPARE(o.items.size(), 1);
        // The line has no tracking_type, so the record's own default has to survive the reading.
        QCOMPARE(o.items[0].trackingType, QStringLiteral("bulk"));
        QCOMPARE(o.items[0].quantity, 10.0);
        QCOMPARE(o.payments[0].paymentDate->date(), QDate(2025, 2, 1));
        // A single object in place of the list is refused with ApiFormatError, unlike the null
        // entry above.
        bool failed = false;
        try {
            readOrder(R"({"items":{"id":"l1"}})");
        } catch (const ApiFormatError&) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void draftsSendTheirOwnCalendarDays() {
        PurchaseDraft draft;
        // A missing key would read as empty text here too; that the key is sent at all is covered
        // by the route rows.
        QCOMPARE(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("expected_date").toString(), QString());
        // A zone does not move the day.
        draft.expectedDate = QDateTime(QDate(2025, 5, 9), QTime(23, 0), QTimeZone(-5 * 3600));
        PurchasePaymentDraft payment;
        payment.paymentDate = QDateTime(QDate(2025, 5, 10), QTime(1, 0), Qt::UTC);
        draft.payments = {payment};
        PurchaseItemDraft item;
        draft.items = {item};
        const QJsonObject json = QJsonDocument::fromJson(draft.toJson().toJson()).object();
        // 23:00 at five hours behind UTC is 04:00 on May 10 in UTC, so converting the zone would
        // send the wrong day.
        QCOMPARE(json.value("expected_date").toString(), QStringLiteral("2025-05-09"));
        // The opposite case: 01:00 UTC on May 10 is still May 9 in zones west of it.
        QCOMPARE(json.value("payments").toArray()[0].toObject().value("payment_date").toString(), QStringLiteral("2025-05-10"));
        QVERIFY(!json.contains("supplier_id"));
        // The keys are compared as a list, so their order counts as well as their names.
        QCOMPARE(item.toJson().keys(), QStringList({"stock_item_id", "item_name", "brand", "category", "tracking_type", "quantity", "unit_cost"}));
        QCOMPARE(payment.toJson().keys(), QStringList({"payment_date", "method", "reference", "amount"}));

        PurchaseReceiveDraft receive;
        receive.items = {{QStringLiteral("l1"), {QStringLiteral("SN1"), QStringLiteral("SN2")}}};
        // Compares the exact bytes, so key order and spacing matter, and an unset identity is
        // written as empty texts.
        QCOMPARE(receive.toJson().toJson(),
                 QByteArray(R"({"request_id":"","device_id":"","items":[{"purchase_item_id":"l1","serials":["SN1","SN2"]}]})"));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

// Runs without a GUI application, so tests that create widgets cannot be added here.
QTEST_GUILESS_MAIN(PurchasingApiClientTest)
#include "purchasing_api_client_test.moc"
