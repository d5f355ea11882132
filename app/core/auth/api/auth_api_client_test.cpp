// The account client: each call's route and body, and how "me", the PIN
// answers and the API keys read.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonArray>
#include <QTest>

// Each test queues an answer on the stub server, runs one client call to its end and then inspects
// the request the stub received last. A new answer must be queued before the call it is meant for.
class AuthApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function, so recorded requests and queued answers don't
    // carry over from one to the next.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // Covers a full answer, an empty one and four malformed ones.
    void me() {
        StubServer& stub = m_fixture->stub;
        // The first business has its PIN on; the second leaves pin_enabled out.
        stub.reply(200, R"({"expires_at":"2025-01-01T00:00:00Z","user":{"id":"u1","email":"a@b.c","full_name":"Ann","status":"active"},
            "businesses":[{"id":"b1","name":"Shop","role":"owner","permissions":[],"pin_enabled":true},
                          {"id":"b2","name":"Kiosk","role":"member","permissions":["pos.view","stock.view"]}]})");
        const AuthSession session = run(AuthApiClient().me("tok"));
        QCOMPARE(stub.last().target, QByteArray("/api/auth/me"));
        QCOMPARE(stub.last().header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(session.accessToken, QStringLiteral("tok"));
        QCOMPARE(session.user.fullName, QStringLiteral("Ann"));
        QCOMPARE(session.businesses.size(), 2);
        QVERIFY(session.businesses[0].isOwner());
        QVERIFY(session.businesses[0].pinEnabled);
        // The answer says "member"; reading it turns the first letter into a capital.
        QCOMPARE(session.businesses[1].role, QStringLiteral("Member"));
        QCOMPARE(session.businesses[1].permissions, QStringList({"pos.view", "stock.view"}));

        // An empty object is a valid answer: no businesses and a default user, not an error.
        stub.reply(200, R"({})");
        const AuthSession bare = run(AuthApiClient().me("tok"));
        QVERIFY(bare.businesses.isEmpty());
        QCOMPARE(bare.user, AuthUser{});

        // Each body breaks one rule: a business that is a number, a user without email, a business
        // without name, and a user that is a text.
        for (const QByteArray body : {QByteArray(R"({"businesses":[1]})"), QByteArray(R"({"user":{"id":"u"}})"),
                                      QByteArray(R"({"businesses":[{"id":"b"}]})"), QByteArray(R"({"user":"ann"})")}) {
            stub.reply(200, body);
            QVERIFY2(as<ApiFormatError>(failureOf(AuthApiClient().me("tok"))), body.constData());
        }
    }

    // Checks that the PIN calls return the answer's flag, and that an error answer surfaces with
    // the back end's own message.
    void pins() {
        StubServer& stub = m_fixture->stub;
        stub.reply(200, R"({"business_id":"b1","pin_enabled":true})");
        QVERIFY(run(AuthApiClient().verifyBusinessPin("tok", "b1", "1234")));
        verifyPost(stub.last(), "/api/auth/business/verify-pin", {"business_id", "pin"}, false);
        // Without pin_enabled the result is false, even though the status is 200.
        stub.reply(200, R"({"business_id":"b1"})");
        QVERIFY(!run(AuthApiClient().verifyBusinessPin("tok", "b1", "1234")));
        stub.reply(401, R"({"error":{"code":"invalid_pin","message":"The location PIN is incorrect."}})");
        QCOMPARE(textOf(failureOf(AuthApiClient().verifyBusinessPin("tok", "b1", "9"))),
                 QStringLiteral("The location PIN is incorrect."));

        // Turning the PIN off sends the current PIN along and reads back false.
        stub.reply(200, R"({"pin_enabled":false})");
        QVERIFY(!run(AuthApiClient().setBusinessPin("tok", "b1", QStringLiteral("1234"), "", false)));
        QCOMPARE(stub.last().json().value("current_pin").toString(), QStringLiteral("1234"));
        QCOMPARE(stub.last().header("x-business-id"), QByteArray("b1"));
    }

    // Follows the keys through listing, creation and revocation.
    void apiKeys() {
        StubServer& stub = m_fixture->stub;
        stub.reply(200, R"({"api_keys":[{"id":"k1","name":"Shop","revoked_at":null}]})");
        const QList<QJsonObject> keys = run(AuthApiClient().listApiKeys("tok", "b1"));
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys[0].value("name").toString(), QStringLiteral("Shop"));
        QCOMPARE(stub.last().header("x-business-id"), QByteArray("b1"));
        // A missing list reads as empty.
        stub.reply(200, R"({})");
        QVERIFY(run(AuthApiClient().listApiKeys("tok", "b1")).isEmpty());
        // The good first entry doesn't save the answer: the text "k2" makes the whole call throw.
        stub.reply(200, R"({"api_keys":[{"id":"k1"},"k2"]})");
        QVERIFY(as<ApiFormatError>(failureOf(AuthApiClient().listApiKeys("tok", "b1"))));

        // The answer comes back whole, so raw_key can be read beside api_key.
        stub.reply(201, R"({"api_key":{"id":"k2"},"raw_key":"vk_live_x"})");
        const QJsonObject created = run(AuthApiClient().createApiKey("tok", "b1", "secret", "Storefront"));
        QCOMPARE(created.value("raw_key").toString(), QStringLiteral("vk_live_x"));
        verifyPost(stub.last(), "/api/auth/api-keys", {"name", "key_type", "permissions"}, true);
        QCOMPARE(stub.last().json().value("permissions").toArray().size(), 0);

        stub.reply(200, R"({"status":"ok"})");
        run(AuthApiClient().revokeApiKey("tok", "b1", "k2"));
        QCOMPARE(stub.last().method, QByteArray("DELETE"));
        // The key ID ends the path, here "k2".
        QCOMPARE(stub.last().target, QByteArray("/api/auth/api-keys/k2"));
    }

    // Checks the calls that return nothing.
    void signOutAndDeletions() {
        StubServer& stub = m_fixture->stub;
        // A 204 has no body, so this also shows that an empty answer counts as success.
        stub.reply(204);
        run(AuthApiClient().logout("tok"));
        QCOMPARE(stub.last().method, QByteArray("POST"));
        QCOMPARE(stub.last().target, QByteArray("/api/auth/logout"));
        stub.reply(200, R"({"status":"deleted"})");
        run(AuthApiClient().deleteAccount("tok"));
        QCOMPARE(stub.last().target, QByteArray("/api/auth/account"));
        // Deleting the account concerns no single business, hence no business header.
        QVERIFY(!stub.last().hasHeader("x-business-id"));
    }

private:
    // Checks a POST's target, its body keys and whether it names a business. QStringList
    // comparison depends on order, so keys must be listed as the client writes them. A failed
    // QCOMPARE returns from this helper only; the calling test runs on, though it is recorded as
    // failed.
    static void verifyPost(const StubRequest& r, const QByteArray& target, const QStringList& keys, bool business) {
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, target);
        QCOMPARE(topLevelKeys(r.body), keys);
        QCOMPARE(r.hasHeader("x-business-id"), business);
        QVERIFY(!r.hasHeader("x-request-id"));
    }

    std::unique_ptr<ClientFixture> m_fixture;
};

// The client needs an event loop but no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(AuthApiClientTest)
#include "auth_api_client_test.moc"
