// The documents client: routes and bodies (an edit never sends the type),
// its lenient lists, local times, and the dates and times it writes.

#include "app/documents/api/documents_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <functional>

namespace {

// Built before any fixture exists and shared by all tests; a const client is enough for the calls
// made here.
const DocumentsApiClient kClient;

// Text that does not parse gives an empty object, which reads as a record of defaults, so a slip
// in a sample shows up as wrong values and not as an exception.
DocumentRecord readDocument(const QByteArray& json) {
    return DocumentRecord::fromJson(QJsonDocument::fromJson(json).object());
}

// The keys stand in the order in which DocumentDraft::toJson writes them; a field added there has
// to be added here too.
const QStringList kCreateKeys{"request_id", "device_id", "document_type", "customer_id", "customer_name",
                              "customer_phone", "issue_date", "due_date", "discount_amount", "tax_amount",
                              "prices_include_tax", "status", "notes", "items", "payments"};

} // namespace

class DocumentsApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this before each test function and before each row of `routes`, so the stub's
    // last request belongs to the row being checked.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    // Frees the old fixture before the next one is built; the assignment in init alone would build
    // the new one while the old still stood.
    void cleanup() { m_fixture.reset(); }

    // `identity` says where a row expects the request identity: in the body for create and update,
    // in the headers for delete, which has no body keys, and nowhere for the two reads.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        // Takes one key out of a copy: 15 keys for a create, 14 for an edit.
        QStringList editKeys = kCreateKeys;
        editKeys.removeAll("document_type");
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/documents") << "none" << QStringList();
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/documents/d1") << "none" << QStringList();
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/documents") << "body" << kCreateKeys;
        QTest::newRow("update") << "update" << QByteArray("PATCH") << QByteArray("/api/documents/d1") << "body" << editKeys;
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << QByteArray("/api/documents/d1") << "headers" << QStringList();
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // Only the type is filled in, yet the rows expect the full key list: empty fields are
        // still written.
        DocumentDraft draft;
        draft.documentType = QStringLiteral("invoice");
        // The map holds closures, so building it sends nothing; only the call named by the row
        // runs, and `at` throws for a name that is not listed.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listDocuments("tok", "biz", "", "", "")); }},
            {"get", [] { return failureOf(kClient.getDocument("tok", "biz", "d1")); }},
            {"create", [&] { return failureOf(kClient.createDocument("tok", "biz", draft)); }},
            {"update", [&] { return failureOf(kClient.updateDocument("tok", "biz", "d1", draft)); }},
            {"delete", [] { return failureOf(kClient.deleteDocument("tok", "biz", "d1")); }},
        };
        // Checked before the route, so a call that failed shows its own error and not a mismatch
        // in the request.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    void listIsLenient() {
        StubServer& stub = m_fixture->stub;
        // An object where the list should be reads as no documents and does not throw.
        stub.reply(200, R"({"documents":{"id":"d1"}})");
        QVERIFY(run(kClient.listDocuments("tok", "biz", "", "", "")).isEmpty());
        // The bare 1 is dropped and one record remains; its `items` object and `payments` text
        // each become an empty list.
        stub.reply(200, R"({"documents":[{"id":"d1","items":{"x":1},"payments":"none"},1]})");
        const QList<DocumentRecord> list = run(kClient.listDocuments("tok", "biz", "", "", ""));
        QCOMPARE(list.size(), 1);
        QVERIFY(list[0].items.isEmpty());
        QVERIFY(list[0].payments.isEmpty());
    }

    void failureWithoutConnectionHasStatusZero() {
        m_fixture->home.removePortFiles();
        // Port 0 lets the system choose a free port. The number is read while the server still
        // listens, since a closed server reports 0, and after the close nothing answers on it.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const int port = closed.serverPort();
        closed.close();
        m_fixture->home.writeActivePort(port);
        const auto failure = as<DocumentsApiException>(failureOf(kClient.deleteDocument("tok", "biz", "d1")));
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), 0);
        QCOMPARE(failure->message(), QStringLiteral("Cannot reach the Veltmark server."));
    }

    void record() {
        // Holds one odd value for each reading rule: numbers as text, a null business, an empty
        // date, an unreadable time, "true" as text and a 7 among the items.
        const DocumentRecord d = readDocument(R"({
            "id":"d1","business_id":null,"document_type":"invoice","document_number":"INV-00001",
            "issue_date":"2025-03-05T00:00:00Z","due_date":"","prices_include_tax":"true",
            "subtotal":"100","total_amount":118,"item_count":"2.5","payment_status":"Partial",
            "items":[{"id":"l1","stock_item_id":"","item_name":"Hand work","quantity":2,"unit_price":50,"line_total":100},7],
            "payments":[{"id":"p1","method":"Cash","amount":"50","created_at":"2025-03-04T22:30:00Z"}],
            "created_at":"not a time"})");
        // The back end's day in every zone (the suite runs this west and east of UTC too).
        QCOMPARE(d.issueDate->date(), QDate(2025, 3, 5));
        // An empty date and an unreadable time are both absent, not errors.
        QVERIFY(!d.dueDate);
        QVERIFY(!d.createdAt);
        // Only the JSON value true counts; the text "true" does not.
        QCOMPARE(d.pricesIncludeTax, false);
        QCOMPARE(d.subtotal, 100.0);
        QCOMPARE(d.itemCount, 2.5);
        QCOMPARE(d.items.size(), 1);
        QCOMPARE(d.items[0].stockItemId, QString());
        QCOMPARE(d.payments[0].amount, 50.0);
        // The record holds local time, so it is turned back to UTC before comparing; the local
        // hour would differ from zone to zone.
        QCOMPARE(d.payments[0].createdAt->toUTC().time(), QTime(22, 30));
        QCOMPARE(readDocument(R"({"prices_include_tax":true})").pricesIncludeTax, true);

        // The strict side: a null business_id passed above, but a number throws. A wrong id inside
        // a lenient list throws as well, since only entries that are not objects are dropped.
        for (const QByteArray json : {QByteArray(R"({"business_id":5})"), QByteArray(R"({"items":[{"id":3}]})")}) {
            bool failed = false;
            try {
                readDocument(json);
            } catch (const ApiFormatError&) {
                failed = true;
            }
            QVERIFY2(failed, json.constData());
        }
    }

    void draftWritesDatesAndTimes() {
        DocumentDraft draft;
        draft.documentType = QStringLiteral("quotation");
        // A day read from the back end is sent back as the same day, as is a
        // day picked in the form (local midnight).
        draft.issueDate = QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC);
        // Local midnight: east of UTC its UTC date is still 31 March, so the expected "2025-04-01"
        // holds only if the day is taken without conversion.
        draft.dueDate = QDate(2025, 4, 1).startOfDay();
        DocumentPaymentDraft payment;
        payment.method = QStringLiteral("Cash");
        payment.amount = 10;
        // Given in local time so that the expected text proves the way back to UTC, milliseconds
        // included.
        payment.createdAt = QDateTime(QDate(2025, 3, 5), QTime(6, 15, 30, 250), Qt::UTC).toLocalTime();
        draft.payments = {payment};
        DocumentItemDraft item;
        item.itemName = QStringLiteral("Chair");
        item.quantity = 2;
        item.unitPrice = 12.5;
        draft.items = {item};
        // Parses the written bytes again, so the checks see what a request body would carry.
        const QJsonObject json = QJsonDocument::fromJson(draft.toJson().toJson()).object();
        QCOMPARE(json.value("issue_date").toString(), QStringLiteral("2025-03-05"));
        QCOMPARE(json.value("due_date").toString(), QStringLiteral("2025-04-01"));
        draft.dueDate.reset();
        // toString() alone gives empty text for null or a missing key too; isString() makes sure
        // that "" was really sent.
        QVERIFY(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("due_date").isString());
        QCOMPARE(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("due_date").toString(), QString());
        QCOMPARE(json.value("payments").toArray()[0].toObject().value("created_at").toString(),
                 QStringLiteral("2025-03-05T06:15:30.250Z"));
        // The lists compare in order, so the keys must come out as they were put in.
        QCOMPARE(item.toJson().keys(), QStringList({"stock_item_id", "item_name", "quantity", "unit_price"}));
        QCOMPARE(payment.toJson().keys(), QStringList({"method", "amount", "reference", "created_at"}));
        QVERIFY(!draft.toJson(false).keys().contains("document_type"));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(DocumentsApiClientTest)
#include "documents_api_client_test.moc"
