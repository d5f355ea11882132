// The supplier client: each call's route, identity and body, and how
// supplier answers read into records.

#include "app/suppliers/api/supplier_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

const SupplierApiClient kClient;

// The fifteen keys that SupplierDraft::toJson writes, in the same order. Keep the two in step when
// a field is added.
const QStringList kDraftKeys{"request_id", "device_id", "supplier_since", "supplier_type", "name", "contact_person",
                             "phone", "email", "category", "address", "tax_id", "payment_terms", "opening_balance",
                             "notes", "status"};

} // namespace

// Qt runs routes once for each row of routes_data and reader once for each row of reader_data,
// with init and cleanup around every row.
class SupplierApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // A new fixture for each run, so that queued replies and the last recorded request of one row
    // can't reach the next.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // The call column is the key into the map in routes. Identity tells where the request ids are
    // expected: "none" for reads, "body" for create and update, "headers" for delete. Targets
    // start with "/api", which the client's own paths leave out.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/suppliers") << "none" << QStringList();
        QTest::newRow("categories") << "categories" << QByteArray("GET") << QByteArray("/api/suppliers/categories") << "none" << QStringList();
        QTest::newRow("terms") << "terms" << QByteArray("GET") << QByteArray("/api/suppliers/payment-terms") << "none" << QStringList();
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/suppliers/s1") << "none" << QStringList();
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/suppliers") << "body" << kDraftKeys;
        QTest::newRow("update") << "update" << QByteArray("PATCH") << QByteArray("/api/suppliers/s1") << "body" << kDraftKeys;
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << QByteArray("/api/suppliers/s1") << "headers" << QStringList();
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // Each entry sends its request only when invoked, so a row triggers just its own call. The
        // empty drafts still give a full set of body keys, because toJson writes them all
        // unconditionally.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listSuppliers("tok", "biz")); }},
            {"categories", [] { return failureOf(kClient.listCategories("tok", "biz")); }},
            {"terms", [] { return failureOf(kClient.listPaymentTerms("tok", "biz")); }},
            {"get", [] { return failureOf(kClient.getSupplier("tok", "biz", "s1")); }},
            {"create", [] { return failureOf(kClient.createSupplier("tok", "biz", {})); }},
            {"update", [] { return failureOf(kClient.updateSupplier("tok", "biz", {}, "s1")); }},
            {"delete", [] { return failureOf(kClient.deleteSupplier("tok", "biz", "s1")); }},
        };
        // The call has to finish before the next line, which checks the request it left in the
        // stub. Comparing text rather than a flag makes a failing row print its error.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    void readsLists() {
        StubServer& stub = m_fixture->stub;
        // Three entries give two records: the null is dropped and doesn't become an empty
        // supplier.
        stub.reply(200, R"({"suppliers":[{"id":"s1"},null,{"id":"s2"}]})");
        QCOMPARE(run(kClient.listSuppliers("tok", "biz")).size(), 2);
        // An entry that isn't text, here false, is skipped and the order of the others is kept.
        stub.reply(200, R"({"payment_terms":["Net 30",false,"Cash"]})");
        QCOMPARE(run(kClient.listPaymentTerms("tok", "biz")), QStringList({"Net 30", "Cash"}));
        // A value that is present but no list at all is an error, not an empty result.
        stub.reply(200, R"({"categories":"Food"})");
        QVERIFY(as<ApiFormatError>(failureOf(kClient.listCategories("tok", "biz"))));
    }

    void reader_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("displayId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("lastSupply");
        QTest::addColumn<double>("outstanding");
        // With neither code nor id the display id is empty, without a bare "SUP-". The other
        // columns show the defaults of SupplierRecord.
        QTest::newRow("defaults") << QByteArray("{}") << "" << "Local" << "No supplies" << 0.0;
        // The code wins over the id and loses its surrounding spaces.
        QTest::newRow("code") << QByteArray(R"({"supplier_code":" SUP-00002 ","id":"3f2a9c1e-0000-0000"})") << "SUP-00002" << "Local" << "No supplies" << 0.0;
        // Without a code, the first eight characters of the id are put in upper case:
        // "9c1e3f2a-0000-0000" becomes "SUP-9C1E3F2A".
        QTest::newRow("long id") << QByteArray(R"({"id":"9c1e3f2a-0000-0000"})") << "SUP-9C1E3F2A" << "Local" << "No supplies" << 0.0;
        // A number sent as text is read as well: "12.5" gives 12.5.
        QTest::newRow("values") << QByteArray(R"({"supplier_type":"Import","last_supply":"2025-01-02","outstanding":"12.5"})") << "" << "Import" << "2025-01-02" << 12.5;
    }

    void reader() {
        QFETCH(QByteArray, json);
        QFETCH(QString, displayId);
        QFETCH(QString, type);
        QFETCH(QString, lastSupply);
        QFETCH(double, outstanding);
        const SupplierRecord s = SupplierRecord::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(s.displayId(), displayId);
        QCOMPARE(s.supplierType, type);
        QCOMPARE(s.lastSupply, lastSupply);
        QCOMPARE(s.outstanding, outstanding);
        // No row sends a status, so each one must end with the default.
        QCOMPARE(s.status, QStringLiteral("Active"));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

QTEST_GUILESS_MAIN(SupplierApiClientTest)
#include "supplier_api_client_test.moc"
