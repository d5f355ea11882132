// The employee client: routes and bodies, and how employees with their
// sign-in flag and permissions read.

#include "app/employee/api/employee_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// One client can serve every test because the class has no fields and its calls are const; what
// changes between tests lives in the fixture.
const EmployeeApiClient kClient;

// Listed in the order in which EmployeeDraft::toJson writes them. A key added there has to be
// added here too.
const QStringList kDraftKeys{"request_id", "device_id", "full_name", "phone", "email", "address", "role",
                             "department", "salary", "notes", "status", "can_login", "permissions"};

// Tells a format error from a successful read; other exceptions pass through to the caller. Text
// that is not valid JSON becomes an empty object, which reads without failure, so a typing slip in
// a test's JSON shows up as false.
bool readFails(const QByteArray& json) {
    try {
        EmployeeRecord::fromJson(QJsonDocument::fromJson(json).object());
    } catch (const ApiFormatError&) {
        return true;
    }
    return false;
}

} // namespace

class EmployeeApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and each data row, so a route row
    // starts with a new stub and cannot see the request of the row before.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // "call" picks the request in routes(), and "identity" says where the request identity is
    // expected: nowhere for reads, in the body for create and update, in the headers for delete.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/employee") << "none" << QStringList();
        QTest::newRow("departments") << "departments" << QByteArray("GET") << QByteArray("/api/employee/departments") << "none" << QStringList();
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/employee/e1") << "none" << QStringList();
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/employee") << "body" << kDraftKeys;
        QTest::newRow("update") << "update" << QByteArray("PATCH") << QByteArray("/api/employee/e1") << "body" << kDraftKeys;
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << QByteArray("/api/employee/e1") << "headers" << QStringList();
    }

    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // The lambdas put off the requests, so a row sends just its own. With the calls made while
        // the map is built, all six would go out and last() could not tell them apart.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listEmployees("tok", "biz")); }},
            {"departments", [] { return failureOf(kClient.listDepartments("tok", "biz")); }},
            {"get", [] { return failureOf(kClient.getEmployee("tok", "biz", "e1")); }},
            {"create", [] { return failureOf(kClient.createEmployee("tok", "biz", {})); }},
            {"update", [] { return failureOf(kClient.updateEmployee("tok", "biz", {}, "e1")); }},
            {"delete", [] { return failureOf(kClient.deleteEmployee("tok", "biz", "e1")); }},
        };
        // at() throws for a name that is not in the map, so a misspelt row cannot pass. Success is
        // checked before the recorded request is looked at.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    void readsEmployees() {
        StubServer& stub = m_fixture->stub;
        // The reply mixes the cases a reader must cope with: a salary sent as text, a null
        // user_id, a stray "x" among the permissions, and no status or employee code.
        stub.reply(200, R"({"employees":[{"id":"3f2a9c1e-1111-2222","full_name":"Ann","salary":"1200.5","can_login":true,
            "user_id":null,"permissions":[{"module":"pos","action":"view"},"x",{"module":"stock","action":"edit"}],
            "created_at":"2025-01-01T00:00:00Z"}]})");
        const QList<EmployeeRecord> list = run(kClient.listEmployees("tok", "biz"));
        QCOMPARE(list.size(), 1);
        const EmployeeRecord& e = list[0];
        // With no employee code, the id's first 8 characters are used in capitals:
        // "3f2a9c1e-1111-2222" gives EMP-3F2A9C1E.
        QCOMPARE(e.displayId(), QStringLiteral("EMP-3F2A9C1E"));
        QCOMPARE(e.salary, 1200.5);
        QVERIFY(e.canLogin);
        QCOMPARE(e.status, QStringLiteral("Active"));
        QCOMPARE(e.permissions, (QList<EmployeePermission>{{"pos", "view"}, {"stock", "edit"}}));
        QCOMPARE(e.createdAt->timeSpec(), Qt::UTC);

        // A single object where the list belongs is an error, not a list of one.
        stub.reply(200, R"({"employees":{"id":"e1"}})");
        QVERIFY(as<ApiFormatError>(failureOf(kClient.listEmployees("tok", "biz"))));
        stub.reply(200, R"({"departments":["Sales",1,"Admin"]})");
        QCOMPARE(run(kClient.listDepartments("tok", "biz")), QStringList({"Sales", "Admin"}));
    }

    void readingRules() {
        // Missing fields take their defaults, while a field of the wrong type fails the read: no
        // can_login means false, but the text "true" is refused.
        QVERIFY(!readFails(R"({})"));
        QVERIFY(!EmployeeRecord::fromJson({}).canLogin);
        QVERIFY(readFails(R"({"can_login":"true"})"));
        QVERIFY(readFails(R"({"permissions":{"module":"pos"}})"));
        QVERIFY(readFails(R"({"user_id":12})"));
        QCOMPARE(EmployeeRecord::fromJson(QJsonDocument::fromJson(R"({"employee_code":" EMP-00003 "})").object()).displayId(),
                 QStringLiteral("EMP-00003"));
    }

    void draftWithoutPermissionsSendsAnEmptyList() {
        EmployeeDraft draft;
        draft.canLogin = true;
        // Comparing the whole text pins the key order and the plain 0 of the salary as well as the
        // values.
        QCOMPARE(draft.toJson().toJson(),
                 QByteArray(R"({"request_id":"","device_id":"","full_name":"","phone":"","email":"","address":"","role":"","department":"","salary":0,"notes":"","status":"","can_login":true,"permissions":[]})"));
        draft.permissions = {{"employees", "view"}};
        // QJsonObject sorts its keys, so the parsed copy gives action before module; JsonOut,
        // checked below, keeps the order in which they were put.
        QCOMPARE(QJsonDocument::fromJson(draft.toJson().toJson()).object().value("permissions").toArray()[0].toObject().keys(),
                 QStringList({"action", "module"}));
        QCOMPARE(draft.permissions[0].toJson().keys(), QStringList({"module", "action"}));
    }

private:
    std::unique_ptr<ClientFixture> m_fixture;
};

QTEST_GUILESS_MAIN(EmployeeApiClientTest)
#include "employee_api_client_test.moc"
