// The finance client: routes, filters and bodies, the lenient transaction
// list, and the transaction date it writes.

#include "app/finance/api/finance_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

const FinanceApiClient kClient;

// The keys expected in the body of both create and update, even when the draft is empty.
const QStringList kDraftKeys{"request_id", "device_id", "transaction_date", "type", "category", "counterparty",
                             "account", "reference", "description", "amount", "status", "notes"};

} // namespace

class FinanceApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, so every row
    // of routes() gets a new stub server and last() cannot return a request from an earlier row.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/finance/transactions") << "none" << QStringList();
        // The row's call passes a type of two spaces, which must vanish from the query, and a
        // search with outer spaces, which must be trimmed.
        QTest::newRow("list filtered") << "filtered" << QByteArray("GET") << QByteArray("/api/finance/transactions?search=rent+march&status=Cleared") << "none" << QStringList();
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/finance/transactions/f1") << "none" << QStringList();
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/finance/transactions") << "body" << kDraftKeys;
        QTest::newRow("update") << "update" << QByteArray("PATCH") << QByteArray("/api/finance/transactions/f1") << "body" << kDraftKeys;
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << QByteArray("/api/finance/transactions/f1") << "headers" << QStringList();
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // Maps the row's call name to a function, so only the chosen request is sent. A new row
        // needs an entry here, as at() throws for an unknown name.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listTransactions("tok", "biz")); }},
            {"filtered", [] { return failureOf(kClient.listTransactions("tok", "biz", " rent march ", "  ", "Cleared")); }},
            {"get", [] { return failureOf(kClient.getTransaction("tok", "biz", "f1")); }},
            {"create", [] { return failureOf(kClient.createTransaction("tok", "biz", {})); }},
            {"update", [] { return failureOf(kClient.updateTransaction("tok", "biz", {}, "f1")); }},
            {"delete", [] { return failureOf(kClient.deleteTransaction("tok", "biz", "f1")); }},
        };
        // Checked before the route, so a call that fails shows its own error text instead of a
        // confusing mismatch.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    void readsTransactions() {
        StubServer& stub = m_fixture->stub;
        // An object where the list should be must give an empty list, not an exception.
        stub.reply(200, R"({"transactions":{"id":"f1"}})");
        QVERIFY(run(kClient.listTransactions("tok", "biz")).isEmpty());
        // The amount arrives as text and must be read as a number, and the stray "x" must be
        // dropped, which leaves one transaction.
        stub.reply(200, R"({"transactions":[{"id":"f1","transaction_no":"FIN-00001","type":"Expense","amount":"-250.5",
            "transaction_date":"2025-07-03T00:00:00Z","source":"pos","source_record_id":"s1","source_payment_id":""},"x"]})");
        const QList<FinanceTransaction> list = run(kClient.listTransactions("tok", "biz"));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].amount, -250.5);
        QCOMPARE(list[0].source, QStringLiteral("pos"));
        QCOMPARE(*list[0].transactionDate, QDateTime(QDate(2025, 7, 3), QTime(0, 0), Qt::UTC));
        // A single record is read strictly: a number where source_record_id should be text is a
        // format error.
        stub.reply(200, R"({"source_record_id":7})");
        QVERIFY(as<ApiFormatError>(failureOf(kClient.getTransaction("tok", "biz", "f1"))));
    }

    void draftDate() {
        FinanceTransactionDraft draft;
        // isNull() is false for a missing key, so this demands that the key be present with the
        // value null. Parsing the written bytes again tests what is really sent.
        QVERIFY(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("transaction_date").isNull());
        // The local calendar day must survive at any hour. A conversion to UTC would break this:
        // two hours ahead of UTC, local midnight on 3 July is 22:00 on 2 July.
        for (const QTime time : {QTime(0, 0), QTime(12, 0), QTime(23, 59)}) {
            draft.transactionDate = QDateTime(QDate(2025, 7, 3), time, Qt::LocalTime);
            QCOMPARE(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("transaction_date").toString(),
                     QStringLiteral("2025-07-03"));
        }
        // A year below 1000 must still be written with four digits.
        draft.transactionDate = QDateTime(QDate(987, 7, 3), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("transaction_date").toString(),
                 QStringLiteral("0987-07-03"));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

// Starts a core application without a GUI, which is enough for the event loop the requests need.
QTEST_GUILESS_MAIN(FinanceApiClientTest)
#include "finance_api_client_test.moc"
