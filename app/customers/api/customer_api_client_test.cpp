// The customer client: each call's route, identity and body, and how
// customer answers read into records.

#include "app/customers/api/customer_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// One client serves all the tests because it has no fields that could carry anything from one to
// the next.
const CustomerApiClient kClient;

// Text that is not valid JSON parses to an empty object here, so a mistyped row would read like
// the "{}" case instead of raising a parse error.
CustomerRecord readCustomer(const QByteArray& json) {
    return CustomerRecord::fromJson(QJsonDocument::fromJson(json).object());
}

// These are the keys of CustomerDraft::toJson, in the order it puts them. A field added to or
// dropped from the body there needs the same change here.
const QStringList kDraftKeys{"request_id", "device_id", "customer_since", "customer_type", "name", "phone", "email",
                             "company", "source", "address", "credit_limit", "opening_balance", "notes", "status"};

} // namespace

// Runs the client against a stub server held by the fixture. Route tests look at the request that
// was sent, answer tests queue a reply and look at what comes back, and the reader and draft tests
// skip the server and work on the JSON directly.
class CustomerApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so a queued reply
    // or a recorded request cannot leak into the next case.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // The identity column says where the request ids are expected: nowhere for reads, in the body
    // for create and update, in the headers for delete. Targets start with /api although the
    // client's own paths start at /customers, so that prefix has to come from the base URL.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/customers") << "none" << QStringList();
        QTest::newRow("sources") << "sources" << QByteArray("GET") << QByteArray("/api/customers/sources") << "none" << QStringList();
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/customers/c1") << "none" << QStringList();
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/customers") << "body" << kDraftKeys;
        QTest::newRow("update") << "update" << QByteArray("PATCH") << QByteArray("/api/customers/c1") << "body" << kDraftKeys;
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << QByteArray("/api/customers/c1") << "headers" << QStringList();
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // Each call is wrapped in a lambda so that only the one named by the current row is sent.
        // Building the tasks directly would create all six for every row.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listCustomers("tok", "biz")); }},
            {"sources", [] { return failureOf(kClient.listSources("tok", "biz")); }},
            {"get", [] { return failureOf(kClient.getCustomer("tok", "biz", "c1")); }},
            {"create", [] { return failureOf(kClient.createCustomer("tok", "biz", {})); }},
            {"update", [] { return failureOf(kClient.updateCustomer("tok", "biz", "c1", {})); }},
            {"delete", [] { return failureOf(kClient.deleteCustomer("tok", "biz", "c1")); }},
        };
        // The call has to succeed before its request is examined, so a failure shows its own text
        // here. An unknown name makes at() throw instead of passing quietly.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    // Replies are queued one at a time, each just before the call that consumes it.
    void readsAnswers() {
        StubServer& stub = m_fixture->stub;
        // The 7 and the "x" are not objects and are skipped without an error, so four entries give
        // two records and c2 lands at index 1.
        stub.reply(200, R"({"customers":[{"id":"c1","name":"Ann"},7,"x",{"id":"c2"}]})");
        const QList<CustomerRecord> list = run(kClient.listCustomers("tok", "biz"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).name, QStringLiteral("Ann"));
        QCOMPARE(list.at(1).id, QStringLiteral("c2"));

        // A missing list reads as empty, but a list key that holds an object is a format error.
        // The two cases must stay apart, or a malformed answer would look like a business without
        // customers.
        stub.reply(200, R"({})");
        QVERIFY(run(kClient.listCustomers("tok", "biz")).isEmpty());
        stub.reply(200, R"({"customers":{"id":"c1"}})");
        QVERIFY(as<ApiFormatError>(failureOf(kClient.listCustomers("tok", "biz"))));

        // The number among the texts is dropped in the same way, leaving two of three.
        stub.reply(200, R"({"sources":["Walk-in",3,"Referral"]})");
        QCOMPARE(run(kClient.listSources("tok", "biz")), QStringList({"Walk-in", "Referral"}));
        // The draft sent is empty, so the code can only have come from the answer.
        stub.reply(201, R"({"id":"c9","customer_code":"CUS-00009","name":"Bo"})");
        QCOMPARE(run(kClient.createCustomer("tok", "biz", {})).displayId(), QStringLiteral("CUS-00009"));
    }

    // An invalid QDate in the last column means that no date is expected.
    void reader_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("displayId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("creditLimit");
        QTest::addColumn<QString>("lastPurchase");
        QTest::addColumn<QDate>("since");
        QTest::newRow("defaults") << QByteArray("{}") << "" << "Retail" << "Active" << 0.0 << "No purchases" << QDate();
        QTest::newRow("code trimmed") << QByteArray(R"({"id":"3f2a9c1e-aaaa","customer_code":"  CUS-00007 "})") << "CUS-00007" << "Retail" << "Active" << 0.0 << "No purchases" << QDate();
        // The first 8 characters of the id, 3f2a9c1e, are put in upper case behind the prefix.
        QTest::newRow("long id without code") << QByteArray(R"({"id":"3f2a9c1e-1111-2222-3333-444455556666"})") << "CUS-3F2A9C1E" << "Retail" << "Active" << 0.0 << "No purchases" << QDate();
        // An id of exactly 8 characters is shown as it is, with neither prefix nor upper case.
        QTest::newRow("short id") << QByteArray(R"({"id":"abc12345"})") << "abc12345" << "Retail" << "Active" << 0.0 << "No purchases" << QDate();
        QTest::newRow("numeric text") << QByteArray(R"({"credit_limit":"1500.5","customer_type":"VIP","status":"Inactive"})") << "" << "VIP" << "Inactive" << 1500.5 << "No purchases" << QDate();
        QTest::newRow("text not a number") << QByteArray(R"({"credit_limit":"lots"})") << "" << "Retail" << "Active" << 0.0 << "No purchases" << QDate();
        // An explicit null counts as a missing key, so the defaults survive it.
        QTest::newRow("nulls take defaults") << QByteArray(R"({"status":null,"customer_type":null,"credit_limit":null,"last_purchase":null})") << "" << "Retail" << "Active" << 0.0 << "No purchases" << QDate();
        QTest::newRow("dates") << QByteArray(R"({"customer_since":"2025-03-05","last_purchase":"2 days ago"})") << "" << "Retail" << "Active" << 0.0 << "2 days ago" << QDate(2025, 3, 5);
        QTest::newRow("unreadable date") << QByteArray(R"({"customer_since":"soon"})") << "" << "Retail" << "Active" << 0.0 << "No purchases" << QDate();
    }

    void reader() {
        QFETCH(QByteArray, json);
        QFETCH(QString, displayId);
        QFETCH(QString, type);
        QFETCH(QString, status);
        QFETCH(double, creditLimit);
        QFETCH(QString, lastPurchase);
        QFETCH(QDate, since);
        const CustomerRecord c = readCustomer(json);
        QCOMPARE(c.displayId(), displayId);
        QCOMPARE(c.customerType, type);
        QCOMPARE(c.status, status);
        QCOMPARE(c.creditLimit, creditLimit);
        QCOMPARE(c.lastPurchase, lastPurchase);
        // An empty optional is turned into an invalid QDate, which equals the invalid date that
        // the rows expect.
        QCOMPARE(c.customerSince ? c.customerSince->date() : QDate(), since);
    }

    // Unlike null, a number or a boolean where text belongs is refused. Only ApiFormatError is
    // caught, so an exception of another type would escape the test.
    void aTextOfAnotherKindFailsTheRead() {
        for (const QByteArray json : {QByteArray(R"({"name":5})"), QByteArray(R"({"status":true})")}) {
            bool failed = false;
            try {
                readCustomer(json);
            } catch (const ApiFormatError&) {
                failed = true;
            }
            QVERIFY2(failed, json.constData());
        }
    }

    void draftSendsItsOwnCalendarDay() {
        CustomerDraft draft;
        // Half an hour before midnight UTC, a conversion to a zone further east would give 6
        // March. Expecting 2025-03-05 proves that the date is taken without converting it.
        draft.customerSince = QDateTime(QDate(2025, 3, 5), QTime(23, 30), Qt::UTC);
        draft.name = QStringLiteral("Ann");
        draft.creditLimit = 250.75;
        const QJsonObject json = QJsonDocument::fromJson(draft.toJson().toJson()).object();
        QCOMPARE(json.value("customer_since").toString(), QStringLiteral("2025-03-05"));
        QCOMPARE(json.value("credit_limit").toDouble(), 250.75);
        // Month and day are padded to two digits but the year is not, so year 987 gives 987-01-09.
        draft.customerSince = QDateTime(QDate(987, 1, 9), QTime(8, 0));
        QCOMPARE(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("customer_since").toString(),
                 QStringLiteral("987-01-09"));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

QTEST_GUILESS_MAIN(CustomerApiClientTest)
#include "customer_api_client_test.moc"
