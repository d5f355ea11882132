// One real keyring round trip (run under a private D-Bus session with an
// unlocked gnome-keyring by run_with_keyring.sh): the session file holds the
// token only masked, is readable by its owner only, and reads back whole.
// The keyring's calls may take as long as the test waits for an event.

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/platform/secret_store.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

class SessionKeyringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("VELTMARK_TEST_KEYRING") != QLatin1String("1")) {
            QSKIP("needs the private keyring session of run_with_keyring.sh");
        }
    }

    void roundTripThroughTheKeyring() {
        TestHome home(true);
        SessionStorage::resetForTesting();
        QSignalSpy notices(SessionStorage::events(), &SessionStorageEvents::sessionKeptForThisRunOnly);
        AuthBusiness business;
        business.id = QStringLiteral("b1");
        business.name = QStringLiteral("Shop");
        business.role = QStringLiteral("Owner");
        business.permissions = {QStringLiteral("pos.view"), QStringLiteral("stock.edit")};
        business.pinEnabled = true;
        const QString token = QStringLiteral("3f2a9c1e-token-of-the-session");

        run(SessionStorage::saveSession(token, business));
        QCOMPARE(notices.count(), 0);
        QVERIFY(!SessionStorage::keptForThisRunOnly());

        QFile file(SessionStorage::resolveSessionFile());
        QVERIFY(file.exists());
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                       QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(!content.contains(token.toUtf8()));
        const QJsonObject json = QJsonDocument::fromJson(content).object();
        QCOMPARE(json.keys(), QStringList({"access_token", "business", "saved_at"}));
        QVERIFY(QByteArray::fromBase64Encoding(json.value("access_token").toString().toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors));

        // Read back as a new run would: nothing from memory.
        SessionStorage::resetForTesting();
        const std::optional<SavedSession> loaded = run(SessionStorage::loadSession());
        QVERIFY(loaded);
        QCOMPARE(loaded->accessToken, token);
        QCOMPARE(loaded->business, business);

        run(SessionStorage::clearSession());
        QVERIFY(!QFile::exists(SessionStorage::resolveSessionFile()));
        QVERIFY(!run(SessionStorage::loadSession()).has_value());
    }
};

QTEST_GUILESS_MAIN(SessionKeyringTest)
#include "session_keyring_test.moc"
