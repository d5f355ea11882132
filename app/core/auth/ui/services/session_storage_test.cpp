// The saved session: which files read back as a session and which as none,
// the records' reading rules, where the file lives, and that without a
// keyring the token is never written but kept for the run, with one notice,
// and that the keyring (whose every write may prompt the person) is asked
// only when the session changed, and never again after it refused.

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/platform/secret_store.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// The file object closes as the helper returns, so the content is on disk before a test loads it.
// A failed open leaves only this helper, as QVERIFY returns from the function it stands in.
void writeSessionFile(const QByteArray& content) {
    QFile file(SessionStorage::resolveSessionFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

const QByteArray kBusiness = R"({"id":"b1","name":"Shop","role":"Owner","permissions":[],"pin_enabled":false})";

// The arguments are pasted in as raw JSON, so a caller brings the quotes of a text value itself:
// "\"t\"" gives a string and "42" a number. That is how the rows of load_data() put a value of the
// wrong kind in one field while the others stay valid.
QByteArray sessionJson(const QByteArray& token, const QByteArray& business = kBusiness,
                       const QByteArray& savedAt = "\"2025-03-05T10:00:00.123\"") {
    return "{\"access_token\":" + token + ",\"business\":" + business + ",\"saved_at\":" + savedAt + "}";
}

/// Stands in for the user's keyring. Every write counts as a prompt the
/// person would see; it keeps what it is given, or refuses every write.
class StandInKeyring : public SecretStore::Backend {
public:
    bool refuses = false;
    int writes = 0;
    int removes = 0;
    QHash<QString, QByteArray> entries;

    // An entry that exists is given even while `refuses` is set. The flag only decides how a
    // missing key is reported: Unavailable for a keyring that refuses, NotFound for one that works
    // but holds nothing.
    QCoro::Task<SecretStore::ReadResult> read(QString key) override {
        if (!entries.contains(key)) {
            co_return SecretStore::ReadResult{refuses ? SecretStore::ReadStatus::Unavailable
                                                      : SecretStore::ReadStatus::NotFound, {}};
        }
        co_return SecretStore::ReadResult{SecretStore::ReadStatus::Found, entries.value(key)};
    }
    QCoro::Task<bool> write(QString key, QByteArray data) override {
        // Counted before the refusal is looked at, so a refused write counts as a prompt too; the
        // refusing row expects exactly one.
        ++writes;
        if (refuses) {
            co_return false;
        }
        entries.insert(key, data);
        co_return true;
    }
    QCoro::Task<void> remove(QString key) override {
        ++removes;
        entries.remove(key);
        co_return;
    }
};

} // namespace

// QtTest calls init() and cleanup() around each test function and each data row, so every row
// starts with a new home and without the in-memory session of the row before.
class SessionStorageTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        // The storage keeps its state in statics, which outlive a test: without the reset, a
        // session or a refusal from one test would decide the result of the next.
        SessionStorage::resetForTesting();
    }

    void cleanup() {
        // The keyring that a test installs is a local object of that test and is gone by now, so
        // the pointer to it is dropped before the next test starts.
        SecretStore::setBackendForTesting(nullptr);
        m_home.reset();
    }

    void load_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QStringList>("permissions");
        const QStringList none;
        QTest::newRow("whole session") << sessionJson("\"plain-token\"") << true << "plain-token" << "Owner" << true << none;
        QTest::newRow("empty file") << QByteArray() << false << "" << "" << false << none;
        QTest::newRow("only white space") << QByteArray(" \n\t") << false << "" << "" << false << none;
        QTest::newRow("not json") << QByteArray("{oops") << false << "" << "" << false << none;
        QTest::newRow("a list") << QByteArray("[]") << false << "" << "" << false << none;
        QTest::newRow("empty object") << QByteArray("{}") << false << "" << "" << false << none;
        QTest::newRow("empty token") << sessionJson("\"\"") << false << "" << "" << false << none;
        QTest::newRow("token not text") << sessionJson("42") << false << "" << "" << false << none;
        QTest::newRow("business not an object") << sessionJson("\"t\"", "\"b1\"") << false << "" << "" << false << none;
        QTest::newRow("business without name") << sessionJson("\"t\"", R"({"id":"b1"})") << false << "" << "" << false << none;
        // Token and business are valid here, so the unreadable time alone must turn the whole
        // session down; the next row does the same with the time left out.
        QTest::newRow("saved_at not a date") << sessionJson("\"t\"", kBusiness, "\"yesterday\"") << false << "" << "" << false << none;
        QTest::newRow("saved_at missing") << QByteArray(R"({"access_token":"t","business":{"id":"b","name":"n"}})") << false << "" << "" << false << none;
        // A missing role does not spoil the session: it reads as "Member", without the owner's
        // rights.
        QTest::newRow("role missing") << sessionJson("\"t\"", R"({"id":"b1","name":"Shop"})") << true << "t" << "Member" << false << none;
        QTest::newRow("role owner") << sessionJson("\"t\"", R"({"id":"b1","name":"Shop","role":"owner"})") << true << "t" << "Owner" << true << none;
        // "owner" in the row above is expected as "Owner", but "OWNER" stays as it was written and
        // must still count as the owner, so isOwner() cannot depend on the exact spelling "Owner".
        QTest::newRow("role in capitals") << sessionJson("\"t\"", R"({"id":"b1","name":"Shop","role":"OWNER"})") << true << "t" << "OWNER" << true << none;
        // The 3 between the two texts is dropped and the rest keep their order; one bad entry
        // costs neither the list nor the session.
        QTest::newRow("permissions with a number") << sessionJson("\"t\"", R"({"id":"b1","name":"Shop","role":"member","permissions":["pos.view",3,"stock.edit"]})")
                                                   << true << "t" << "Member" << false << QStringList{"pos.view", "stock.edit"};
        QTest::newRow("date only") << sessionJson("\"t\"", kBusiness, "\"2025-03-05\"") << true << "t" << "Owner" << true << none;
    }

    void load() {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QFETCH(QString, token);
        QFETCH(QString, role);
        QFETCH(bool, owner);
        QFETCH(QStringList, permissions);
        writeSessionFile(content);
        const std::optional<SavedSession> session = run(SessionStorage::loadSession());
        QCOMPARE(session.has_value(), found);
        // The fields are looked at only when a session is expected, as an empty optional has none
        // to read.
        if (found) {
            QCOMPARE(session->accessToken, token);
            QCOMPARE(session->business.role, role);
            QCOMPARE(session->business.isOwner(), owner);
            QCOMPARE(session->business.permissions, permissions);
            // No row gives a location, so each session found must carry the default one.
            QCOMPARE(session->business.location, QStringLiteral("Default workspace"));
        }
    }

    void aMissingFileIsNoSession() {
        QVERIFY(!run(SessionStorage::loadSession()).has_value());
    }

    void locationIsNeverReadBack() {
        writeSessionFile(sessionJson("\"t\"", R"({"id":"b1","name":"Shop","location":"Kampala Road"})"));
        // The business in the file does name a location, yet the default must come back in its
        // place.
        QCOMPARE(run(SessionStorage::loadSession())->business.location, QStringLiteral("Default workspace"));
    }

    void theFileFollowsTheAppDataFolder() {
        QCOMPARE(SessionStorage::resolveSessionFile(), QDir(m_home->appData()).filePath("Veltmark/session.json"));
        // Resolving the path is expected to create the folder as well, which is why
        // writeSessionFile() can open the file without making it first.
        QVERIFY(QFileInfo(QDir(m_home->appData()).filePath("Veltmark")).isDir());

        // LOCALAPPDATA wins while it is set, so it has to go before the other places can be
        // tested; its value is kept to be put back at the end.
        const QByteArray saved = qgetenv("LOCALAPPDATA");
        qunsetenv("LOCALAPPDATA");
        // With neither variable set, the path falls back to .local/share in the home; once
        // XDG_DATA_HOME names the folder "data", the same call must answer with data/Veltmark
        // instead.
        QCOMPARE(SessionStorage::resolveSessionFile(), QDir(m_home->path()).filePath(".local/share/Veltmark/session.json"));
        qputenv("XDG_DATA_HOME", QDir(m_home->path()).filePath("data").toUtf8());
        QCOMPARE(SessionStorage::resolveSessionFile(), QDir(m_home->path()).filePath("data/Veltmark/session.json"));
        qunsetenv("XDG_DATA_HOME");
        qputenv("LOCALAPPDATA", saved);
    }

    void withoutAKeyringTheSessionLivesForThisRunOnly() {
        // An older session on disk would come back after a restart: it goes.
        writeSessionFile(sessionJson("\"old-token\""));
        // The spy has to be connected before the save, since the notice is emitted during it and
        // would otherwise be missed.
        QSignalSpy notices(SessionStorage::events(), &SessionStorageEvents::sessionKeptForThisRunOnly);
        AuthBusiness business;
        business.id = QStringLiteral("b2");
        business.name = QStringLiteral("Kiosk");
        business.role = QStringLiteral("Owner");
        business.permissions = {QStringLiteral("pos.view")};

        run(SessionStorage::saveSession(QStringLiteral("secret-token"), business));
        // The older file must be gone, not just left unchanged; the sessions loaded below can
        // therefore come only from memory.
        QVERIFY(!QFile::exists(SessionStorage::resolveSessionFile()));
        QVERIFY(SessionStorage::keptForThisRunOnly());
        QCOMPARE(notices.count(), 1);

        const std::optional<SavedSession> loaded = run(SessionStorage::loadSession());
        QVERIFY(loaded);
        QCOMPARE(loaded->accessToken, QStringLiteral("secret-token"));
        QCOMPARE(loaded->business, business);
        // Reading it again gives it again: a read must not use the session up.
        const std::optional<SavedSession> again = run(SessionStorage::loadSession());
        QVERIFY(again);
        QCOMPARE(again->accessToken, QStringLiteral("secret-token"));
        QCOMPARE(again->business, business);

        // Both the token and the PIN flag differ from the last save, so this is a changed session
        // and replaces the one in memory, but the notice must not come a second time.
        run(SessionStorage::saveSession(QStringLiteral("secret-token-2"), business.copyWith(std::nullopt, true)));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(run(SessionStorage::loadSession())->business.pinEnabled, true);

        // There is no file left to delete at this point, so this checks that clearing drops the
        // copy in memory too.
        run(SessionStorage::clearSession());
        QVERIFY(!run(SessionStorage::loadSession()).has_value());
    }

    void theKeyringIsAskedOnlyWhenTheSessionChanged_data() {
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("notices");
        // Six saves hold two different sessions, so a working keyring is written twice. One that
        // refuses is asked at the first save only and not for the renamed business, which leaves
        // one write and one notice.
        QTest::newRow("keyring keeps the key") << false << 2 << 0;
        QTest::newRow("keyring refuses") << true << 1 << 1;
    }

    void theKeyringIsAskedOnlyWhenTheSessionChanged() {
        QFETCH(bool, refuses);
        QFETCH(int, writes);
        QFETCH(int, notices);
        StandInKeyring keyring;
        keyring.refuses = refuses;
        SecretStore::setBackendForTesting(&keyring);
        QSignalSpy told(SessionStorage::events(), &SessionStorageEvents::sessionKeptForThisRunOnly);
        AuthBusiness business;
        business.id = QStringLiteral("b1");
        business.name = QStringLiteral("Shop");
        business.role = QStringLiteral("Owner");
        const AuthBusiness renamed = business.copyWith(QStringLiteral("Shop Renamed"));

        // A sign-in, then the shell's saves after each settings read.
        for (const AuthBusiness& each : {business, business, business, renamed, renamed, renamed}) {
            // The token stays the same throughout, so only the business can make a save count as
            // changed: saves 1 and 4 do, while 2, 3, 5 and 6 repeat the one before.
            run(SessionStorage::saveSession(QStringLiteral("tok-1"), each));
        }
        QCOMPARE(keyring.writes, writes);
        QCOMPARE(told.count(), notices);
        QCOMPARE(QFile::exists(SessionStorage::resolveSessionFile()), !refuses);
        std::optional<SavedSession> loaded = run(SessionStorage::loadSession());
        QVERIFY(loaded);
        QCOMPARE(loaded->accessToken, QStringLiteral("tok-1"));
        // The renamed business must come back in both rows: when the keyring refused, the later
        // change was still kept in memory although nothing was asked or written.
        QCOMPARE(loaded->business, renamed);

        if (!refuses) {
            // The next run reads the file and saves the same: nothing to ask.
            SessionStorage::resetForTesting();
            loaded = run(SessionStorage::loadSession());
            QVERIFY(loaded);
            QCOMPARE(loaded->accessToken, QStringLiteral("tok-1"));
            run(SessionStorage::saveSession(loaded->accessToken, loaded->business));
            QCOMPARE(keyring.writes, writes);
        }
        run(SessionStorage::clearSession());
        // After a refusal the keyring is left alone even at sign-out, so no removal reaches it;
        // otherwise the one entry is removed once.
        QCOMPARE(keyring.removes, refuses ? 0 : 1);
        QVERIFY(!run(SessionStorage::loadSession()).has_value());
        // Signed in again after a sign-out: a new session is written once more.
        run(SessionStorage::saveSession(QStringLiteral("tok-2"), business));
        // Signing out forgets the session, so a working keyring gets its third write. It does not
        // lift the refusal: the refusing keyring stays at one write.
        QCOMPARE(keyring.writes, refuses ? writes : writes + 1);
    }

    void businessJsonKeepsItsKeysInOrder() {
        AuthBusiness business;
        business.id = QStringLiteral("b1");
        business.name = QStringLiteral("Shop");
        // The bytes are compared because the order matters here: a QJsonObject would sort its keys
        // by name and put "location" before "name". Only the id and the name are set, so "Member"
        // and "Default workspace" show the defaults of the others.
        const QByteArray json = business.toJson().toJson();
        QCOMPARE(json, QByteArray(R"({"id":"b1","name":"Shop","role":"Member","location":"Default workspace","permissions":[],"pin_enabled":false})"));
        // Parsing gives an object without the written order, so the way back has to find its
        // values by key.
        QCOMPARE(AuthBusiness::fromJson(QJsonDocument::fromJson(json).object()), business);
        QCOMPARE(business.copyWith(QStringLiteral("New")).name, QStringLiteral("New"));
        QCOMPARE(business.copyWith(QStringLiteral("New")).id, QStringLiteral("b1"));
    }

private:
    // Held by pointer so that init() can build a new home for each test and cleanup() can take it
    // down.
    std::unique_ptr<TestHome> m_home;
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(SessionStorageTest)
#include "session_storage_test.moc"
