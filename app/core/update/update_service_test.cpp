// Guarantees that the update check reads the published version from the
// version endpoint or else the static file, never fails and never offers an
// older or equal version; that a download is streamed to a private folder
// with its progress, and that an installer whose signature does not check
// out is deleted and never handed over; and that the dialog shows each state.

#include "app/core/update/update_dialog.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/core/update/update_service.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/stub_server.hpp"
#include "app/tests/support/test_home.hpp"
#include "updater/testing/signing.hpp"
#include "updater/verify/update_verify.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// Builds a raw HTTP reply. The extra headers must each bring their own line end, since the blank
// line before the body follows at once. With no extra headers no length is declared, and only the
// closing of the connection tells the client where the body ends.
QByteArray answer(int status, const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

// Listening on port 0 lets the system pick a port. The probe is destroyed on return and stops
// listening, so a request to the returned port is refused at once instead of waiting for a time
// limit.
quint16 freePortForTest() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A 200 answer that declares its exact body size, so a download can reckon progress against the
// real total.
QByteArray withLength(const QByteArray& body) {
    return answer(200, body, "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
}

} // namespace

// The fixture keeps one home, signing key and stub opener for the whole run, while the exit flag,
// the log of opened addresses and the window are made fresh before each test function and data
// row. Dialogs live on the stack of their test and are gone before the next window replaces their
// parent.
class UpdateServiceTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the environment it changes holds for all of
    // them.
    void initTestCase();
    void init();

    // Qt Test pairs the slots by name: the one ending in _data fills a table, and its partner then
    // runs once for each row.
    void newerVersion_data();
    void newerVersion();
    void readsVersionAnswers_data();
    void readsVersionAnswers();
    void checkPrefersTheEndpointThenTheFile_data();
    void checkPrefersTheEndpointThenTheFile();
    void checkAsksWithoutCaches();

    void badSignatureNeverHandsOver_data();
    void badSignatureNeverHandsOver();
    void progressWithoutDeclaredLength();
    void withoutUpdaterOpensTheDownloadPage();

    void dialogUpToDate();
    void dialogOffersTheUpdate();
    void dialogShowsAFailedUpdateAndCanRetry();
    void mandatoryUpdateIsNotDismissedOutside();
    void dialogUsableAgainAfterTheDownloadPageOpened();

private:
    /// A service of these addresses whose check and download wait `limit`
    /// (as long as the test waits for an event, unless it tests the limits).
    UpdateService service(const QString& versionBase, const QString& siteBase = {},
                          std::chrono::milliseconds limit = kEventWait);
    // Names of the download folders still on disk. An empty list means that the service has
    // cleaned up after itself.
    QStringList privateFolders() const;
    /// Writes an installer and its signature (made with `key`); gives their bytes.
    QPair<QByteArray, QByteArray> signedInstaller(const QByteArray& content, const std::filesystem::path& key);

    // Created in initTestCase() rather than with the fixture.
    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_tmp;
    // The services under test trust a key made for this run, whatever key the
    // build was configured with.
    QTemporaryDir m_keys;
    // Lies inside m_keys, which deletes its folder when destroyed, so the path is valid for as
    // long as the fixture lives.
    std::filesystem::path m_signingKey;
    // Stays empty, so a service pointed at it finds no updater and falls back to the browser.
    QTemporaryDir m_noUpdater;
    // Written by the stub opener only, so the file's mere existence shows that an address was
    // opened.
    QString m_openedLog;
    // Set by the exit hook in place of ending the app; true would mean that a hand-over took
    // place.
    bool m_exited = false;
    std::unique_ptr<QWidget> m_window;
};

// Order matters here: the home must exist before the stub folder is made in it, and the log's path
// must be known before it is written into the opener script.
void UpdateServiceTest::initTestCase() {
    m_home = std::make_unique<TestHome>();
    // Despite the helper's name this is the trusted key of the run: service() hands its public
    // half to the services as their release key.
    m_signingKey = veltmark::update::testing::strangerSigningKey(m_keys.path().toStdString());
    // Qt takes its temporary folder from TMPDIR on Unix, so download folders land in m_tmp, where
    // privateFolders() can look for leftovers.
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    // A stub opener records what would open in the browser.
    const QString stubs = QDir(m_home->path()).filePath(QStringLiteral("stubs"));
    QDir().mkpath(stubs);
    m_openedLog = QDir(stubs).filePath(QStringLiteral("opened.txt"));
    QFile opener(QDir(stubs).filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // Appends the first argument and a line end to the log, so several openings would show as
    // several lines.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_openedLog.toUtf8() + "'\n");
    opener.close();
    // Without the execute permission a search through PATH would pass over the stub.
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The stub folder goes first so that it wins over a real xdg-open; the rest of PATH stays
    // because the script and other tools still need it.
    qputenv("PATH", stubs.toUtf8() + ':' + qgetenv("PATH"));
}

// Runs before each test function and each data row. The log is removed because tests take its
// existence as proof of an opened address, and the window is shown because a child widget does not
// count as visible under a hidden parent.
void UpdateServiceTest::init() {
    m_exited = false;
    QFile::remove(m_openedLog);
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_window->show();
}

// Gives a service cut off from the real machine: its own key, a folder without an updater and a
// harmless exit hook. The current version is left at the built-in one, which the tests expect to
// be 1.5.7, and one limit serves both the check and the connection.
UpdateService UpdateServiceTest::service(const QString& versionBase, const QString& siteBase,
                                         std::chrono::milliseconds limit) {
    UpdateService::Options options;
    options.versionApiBase = versionBase;
    options.downloadSiteBase = siteBase;
    options.checkLimit = limit;
    options.downloadConnectLimit = limit;
    options.executableDir = m_noUpdater.path();
    // Records the call instead of quitting, which would end the test process. The lambda holds
    // this fixture, so services must not outlive it.
    options.exitApp = [this] { m_exited = true; };
    options.trustedKey = veltmark::update::testing::publicKeyOf(m_signingKey);
    return UpdateService(options);
}

// The name pattern leaves out other temporary folders in m_tmp, such as the one signedInstaller()
// works in.
QStringList UpdateServiceTest::privateFolders() const {
    return QDir(m_tmp.path()).entryList({QStringLiteral("veltmark-update-*")}, QDir::Dirs | QDir::Hidden);
}

// Signing works on files, so the content takes a detour through a temporary folder. Both results
// are read into memory because that folder is deleted on return.
QPair<QByteArray, QByteArray> UpdateServiceTest::signedInstaller(const QByteArray& content,
                                                                 const std::filesystem::path& key) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("installer"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    // Flushes the content to disk; signing reads the file by its path and would otherwise see it
    // incomplete.
    file.close();
    veltmark::update::testing::signFile(path.toStdString(), key);
    // The signature is written beside the file, under its full name with ".sig" added.
    QFile signature(path + QStringLiteral(".sig"));
    signature.open(QIODevice::ReadOnly);
    return {content, signature.readAll()};
}

void UpdateServiceTest::newerVersion_data() {
    QTest::addColumn<QString>("published");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.5.10") << "1.5.10" << true;
    QTest::newRow("v1.6") << "v1.6" << true;
    QTest::newRow("1.5.7.1") << "1.5.7.1" << true;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("same") << "1.5.7" << false;
    QTest::newRow("trailing zero") << "1.5.7.0" << false;
    QTest::newRow("older minor, larger patch") << "1.4.12" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters only") << "beta" << false;
}

void UpdateServiceTest::newerVersion() {
    QFETCH(QString, published);
    QFETCH(bool, newer);
    QCOMPARE(service({}).isNewerVersion(published), newer);
}

void UpdateServiceTest::readsVersionAnswers_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // latest|download|notes|mandatory|available, or "throws"

    // The address expected when the answer names none. The test gives the site base with a
    // trailing slash, so this also pins that the slash is not doubled.
    const QString site = QStringLiteral("https://dl.example/download/Veltmark_Installer.exe");
    QTest::newRow("back end answer")
        << QByteArray(R"({"version":"1.6.0","download_url":"https://dl.example/x.exe?v=1.6.0","changelog":["Faster till","Fixed receipts"],"mandatory":false})")
        << "1.6.0|https://dl.example/x.exe?v=1.6.0|• Faster till\n• Fixed receipts|0|1";
    // The version is trimmed before use, and absent notes are replaced by a standard sentence.
    QTest::newRow("no notes, no address")
        << QByteArray(R"({"version":" 1.6.0 "})")
        << "1.6.0|" + site + "|• General improvements and performance enhancements.|0|1";
    // All three spellings are present, so the result "a" shows that downloadUrl is preferred and
    // trimmed. The version equals the current one, hence the final 0.
    QTest::newRow("first address key wins")
        << QByteArray(R"({"version":"1.5.7","installerUrl":"c","download_url":"b","downloadUrl":" a "})")
        << "1.5.7|a|• General improvements and performance enhancements.|0|0";
    // Notes given as text are trimmed at their ends only: the second line keeps its dash and gets
    // no bullet. The changelog is ignored because usable release notes exist.
    QTest::newRow("release notes before changelog")
        << QByteArray(R"({"version":"2.0","release_notes":"  • One\n- Two ","changelog":["x"],"mandatory":true})")
        << "2.0|" + site + "|• One\n- Two|1|1";
    // Notes of blanks count as absent, and a plain changelog text gains a bullet. The missing
    // version reads as the current 1.5.7, so nothing is offered.
    QTest::newRow("blank release notes fall to changelog text")
        << QByteArray(R"({"releaseNotes":"  ","changelog":" Only this "})")
        << "1.5.7|" + site + "|• Only this|0|0";
    // Values of the wrong kind are refused rather than converted: the number 160 must not become
    // the version "160".
    QTest::newRow("version of the wrong kind") << QByteArray(R"({"version":160})") << "throws";
    QTest::newRow("address of the wrong kind") << QByteArray(R"({"version":"1.6","downloadUrl":5})") << "throws";
    QTest::newRow("mandatory of the wrong kind") << QByteArray(R"({"version":"1.6","mandatory":"yes"})") << "throws";
}

void UpdateServiceTest::readsVersionAnswers() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const UpdateService updates = service({}, QStringLiteral("https://dl.example/"));
    QString actual;
    try {
        const AppUpdateInfo info = updates.fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(info.currentVersion, QStringLiteral("1.5.7"));
        // Joins the fields in the order of the expected column; the flags become 0 or 1, so one
        // comparison covers the whole answer.
        actual = QStringList{info.latestVersion, info.downloadUrl, info.releaseNotes, QString::number(info.mandatory),
                             QString::number(info.updateAvailable)}
                     .join(QLatin1Char('|'));
    } catch (const std::exception&) {
        // Any standard exception counts; its text is not compared.
        actual = QStringLiteral("throws");
    }
    QCOMPARE(actual, expected);
}

void UpdateServiceTest::checkPrefersTheEndpointThenTheFile_data() {
    QTest::addColumn<QString>("endpoint"); // unreachable, stall, or a raw answer
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("available");

    // The table holds raw replies as text. Latin-1 maps each byte to one character and back, so
    // toLatin1() later restores them exactly.
    const QString newer = QString::fromLatin1(withLength(R"({"version":"1.6.0"})"));
    const QString equal = QString::fromLatin1(withLength(R"({"version":"1.5.7"})"));
    const QString older = QString::fromLatin1(withLength(R"({"version":"1.4.0"})"));
    const QString fileNewer = QString::fromLatin1(withLength(R"({"version":"1.7.0"})"));
    const QString notFound = QString::fromLatin1(answer(404, "nope", "Content-Length: 4\r\n"));
    QTest::newRow("endpoint newer") << newer << QString() << "1.6.0" << true;
    QTest::newRow("endpoint equal") << equal << QString() << "1.5.7" << false;
    // An older version is still a valid answer: it is reported as the latest, the file is not
    // asked, and no update is offered.
    QTest::newRow("endpoint older") << older << QString() << "1.4.0" << false;
    QTest::newRow("endpoint unreachable, file answers") << "unreachable" << fileNewer << "1.7.0" << true;
    // The body "{}" is valid JSON and would read as up to date, so it is the status 500 that must
    // send the check on to the file.
    QTest::newRow("endpoint fails, file answers")
        << QString::fromLatin1(answer(500, "{}", "Content-Length: 2\r\n")) << fileNewer << "1.7.0" << true;
    QTest::newRow("endpoint too slow, file answers") << "stall" << fileNewer << "1.7.0" << true;
    QTest::newRow("endpoint not JSON, file answers")
        << QString::fromLatin1(withLength("<html>")) << fileNewer << "1.7.0" << true;
    QTest::newRow("endpoint blank, file answers") << QString::fromLatin1(withLength("  ")) << fileNewer << "1.7.0" << true;
    // With both sources failing, the check still returns normally and names the built-in version
    // as the latest.
    QTest::newRow("unreachable and 404") << "unreachable" << notFound << "1.5.7" << false;
    QTest::newRow("no addresses configured") << "none" << QString() << "1.5.7" << false;
}

void UpdateServiceTest::checkPrefersTheEndpointThenTheFile() {
    QFETCH(QString, endpoint);
    QFETCH(QString, file);
    QFETCH(QString, latest);
    QFETCH(bool, available);

    StubServer versions;
    StubServer site;
    QString versionBase = QStringLiteral("http://127.0.0.1:%1").arg(versions.port());
    if (endpoint == QLatin1String("unreachable")) {
        // Replaces the stub's address with a port on which nothing listens.
        versionBase = QStringLiteral("http://127.0.0.1:%1").arg(freePortForTest());
    } else if (endpoint == QLatin1String("stall")) {
        versions.stall();
    } else if (endpoint != QLatin1String("none")) {
        versions.replyRaw(endpoint.toLatin1());
    }
    if (!file.isEmpty()) {
        site.replyRaw(file.toLatin1());
    }
    const QString siteBase = endpoint == QLatin1String("none") ? QString()
                                                               : QStringLiteral("http://127.0.0.1:%1").arg(site.port());
    // A stalled endpoint is left at the check's limit, which the file's
    // answer must then beat: long for the file, short for the test.
    const std::chrono::milliseconds limit = endpoint == QLatin1String("stall") ? std::chrono::seconds(5) : kEventWait;
    const UpdateService updates =
        service(endpoint == QLatin1String("none") ? QString() : versionBase, siteBase, limit);
    const AppUpdateInfo info = run(updates.check());
    QCOMPARE(info.latestVersion, latest);
    QCOMPARE(info.updateAvailable, available);
    QCOMPARE(info.currentVersion, QStringLiteral("1.5.7"));
    // Rows with a file reply expect the site to have been asked, and at exactly this path.
    if (!file.isEmpty()) {
        QCOMPARE(site.last().path(), QByteArray("/version.json"));
    }
}

void UpdateServiceTest::checkAsksWithoutCaches() {
    StubServer versions;
    versions.replyRaw(withLength(R"({"version":"1.6.0"})"));
    // The base ends in a slash here, while the path expected below has a single one.
    run(service(QStringLiteral("http://127.0.0.1:%1/").arg(versions.port())).check());
    const StubRequest request = versions.last();
    QCOMPARE(request.path(), QByteArray("/api/version"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(request.header("cache-control"), QByteArray("no-cache, no-store"));
    // The t parameter is the time in milliseconds, which makes each address new to a cache. A
    // missing one would read as 0 and miss the one-minute window by decades.
    const qint64 t = QUrlQuery(QString::fromLatin1(request.query())).queryItemValue(QStringLiteral("t")).toLongLong();
    QVERIFY(qAbs(t - QDateTime::currentMSecsSinceEpoch()) < 60000);
}

// The first four rows serve an installer but fail its check in different ways; the last fails
// before there is anything to check.
void UpdateServiceTest::badSignatureNeverHandsOver_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("signed by a stranger") << "stranger";
    QTest::newRow("key not trusted by the build") << "untrusted";
    QTest::newRow("signature of another file") << "other";
    QTest::newRow("no signature published") << "missing";
    QTest::newRow("installer missing") << "404";
}

void UpdateServiceTest::badSignatureNeverHandsOver() {
    QFETCH(QString, kind);
    QTemporaryDir keys;
    // An updater beside the app: the hand-over would happen if the check passed.
    QTemporaryDir appDir;
    // Uses the real updater under the first name the service looks for, so a missing updater
    // cannot be what prevents the hand-over.
    QFile::copy(QStringLiteral(VELTMARK_UPDATER_BIN), QDir(appDir.path()).filePath(QStringLiteral("Veltmark_Updater")));

    // The stranger's key is made in a separate folder and differs from the trusted one, so that
    // signature is well formed but by the wrong signer.
    const auto [content, signature] = signedInstaller(
        "#!/bin/sh\nexit 0\n", kind == QLatin1String("stranger") ? veltmark::update::testing::strangerSigningKey(keys.path().toStdString())
                                                                : m_signingKey);
    StubServer site;
    if (kind == QLatin1String("404")) {
        site.reply(404, "missing", "text/plain");
    } else {
        // Replies are queued in the order of the requests: installer first, signature second. For
        // "other" the signature belongs to the content without the added bytes.
        site.replyRaw(withLength(kind == QLatin1String("other") ? content + "tampered" : content));
        if (kind == QLatin1String("missing")) {
            site.reply(404, "missing", "text/plain");
        } else {
            site.replyRaw(withLength(signature));
        }
    }
    // Starts from the usual test options to keep the limits and exit hook, then changes only what
    // this case needs.
    UpdateService::Options options = service({}).options();
    options.executableDir = appDir.path();
    if (kind == QLatin1String("untrusted")) {
        // Without a key of its own the service trusts the build's key only.
        options.trustedKey.reset();
    }
    const UpdateService updates(options);
    const QString address = QStringLiteral("http://127.0.0.1:%1/download/Veltmark_Installer.exe?v=2").arg(site.port());
    const QString failure = textOf(failureOf(updates.downloadAndApplyUpdate(address, {})));
    // The helper gives "<no failure>" when nothing was thrown, so both that text and an empty
    // message must be ruled out.
    QVERIFY2(!failure.isEmpty() && failure != QLatin1String("<no failure>"), qPrintable(failure));
    QVERIFY(!m_exited);
    QVERIFY2(privateFolders().isEmpty(), "the download is deleted");
    QVERIFY(!QFile::exists(m_openedLog));
    // A missing installer ends the attempt before its signature matters, so that row is not held
    // to a second request.
    if (kind != QLatin1String("404")) {
        // The suffix belongs to the path, not to the end of the address: "…exe?v=2" becomes
        // "…exe.sig?v=2&t=…", with the query kept and the time added after it.
        QCOMPARE(site.requests().value(1).path(), QByteArray("/download/Veltmark_Installer.exe.sig"));
        QVERIFY(site.requests().value(1).query().startsWith("v=2&t="));
    }
}

void UpdateServiceTest::progressWithoutDeclaredLength() {
    // 3,145,745 bytes, which against the assumed 30,000,000 gives a last fraction of about 0.105.
    const QByteArray content(3 * 1024 * 1024 + 17, 'x');
    const auto [bytes, signature] = signedInstaller(content, m_signingKey);
    StubServer site;
    // Sent in four pieces and without a length, so that progress is reported more than once.
    site.replyInPieces(answer(200, bytes), 4);
    site.replyRaw(withLength(signature));
    QList<double> reported;
    const std::function<void(double)> progress = [&reported](double fraction) { reported.append(fraction); };
    // No updater beside the app: the download page opens and the call returns.
    run(service({}).downloadAndApplyUpdate(QStringLiteral("http://127.0.0.1:%1/i.exe").arg(site.port()), progress));
    QVERIFY(reported.size() > 1);
    // The last value still belongs to the installer; fetching the much smaller signature
    // afterwards must not report progress of its own.
    QCOMPARE(reported.last(), double(content.size()) / UpdateService::kAssumedInstallerBytes);
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));

    // With a declared length the fraction reaches 1.
    StubServer declared;
    declared.replyRaw(withLength(bytes));
    declared.replyRaw(withLength(signature));
    // The callback appends to the same list, so the first download's values have to go.
    reported.clear();
    run(service({}).downloadAndApplyUpdate(QStringLiteral("http://127.0.0.1:%1/i.exe").arg(declared.port()), progress));
    QCOMPARE(reported.last(), 1.0);
}

void UpdateServiceTest::withoutUpdaterOpensTheDownloadPage() {
    const auto [bytes, signature] = signedInstaller("#!/bin/sh\n", m_signingKey);
    StubServer site;
    site.replyRaw(withLength(bytes));
    site.replyRaw(withLength(signature));
    const QString address = QStringLiteral("http://127.0.0.1:%1/download/Veltmark_Installer.exe").arg(site.port());
    const QString failure = textOf(failureOf(service({}).downloadAndApplyUpdate(address, {})));
    QCOMPARE(failure, QStringLiteral("<no failure>"));
    QVERIFY(!m_exited);
    // The opener runs on its own; what it wrote, once it has.
    const auto opened = [this] {
        QFile file(m_openedLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Waits for the separate opener process to write. The address must arrive exactly as given,
    // followed by the line end the script adds.
    QTRY_COMPARE(opened(), address.toUtf8() + '\n');
    QVERIFY(privateFolders().isEmpty());

    // Only web addresses are ever opened or fetched.
    QFile::remove(m_openedLog);
    QVERIFY(!textOf(failureOf(service({}).downloadAndApplyUpdate(QStringLiteral("file:///etc/passwd"), {}))).isEmpty());
    run(UpdateService::openDownloadUrl(QStringLiteral("javascript:alert(1)")));
    QVERIFY(!QFile::exists(m_openedLog));
}

void UpdateServiceTest::dialogUpToDate() {
    const AppUpdateInfo info = service({}).upToDate(QStringLiteral("1.5.7"));
    UpdateDialog dialog(m_window.get(), info, service({}));
    QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("System Up to Date"));
    QCOMPARE(dialog.versionLabel()->text(), QStringLiteral("Veltmark v1.5.7"));
    QCOMPARE(dialog.badge()->text(), QStringLiteral("Latest"));
    QCOMPARE(dialog.upToDateText(),
             QStringLiteral("You are running the latest version with all security and performance patches installed."));
    QVERIFY(dialog.highlightRows().isEmpty());
    QCOMPARE(dialog.closeButton()->text(), QStringLiteral("Close"));
    // The button does not exist at all in this state, rather than being hidden.
    QVERIFY(dialog.updateButton() == nullptr);

    // The dialog is already open when this returns; the task finishes only when it closes, so the
    // click can be sent in between.
    auto closed = dialog.openAndWait();
    // A point near the corner lies outside the dialog's card, which counts as dismissing it.
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(QCoro::waitFor(std::move(closed)), OverlayDialog::kDismissed);
}

void UpdateServiceTest::dialogOffersTheUpdate() {
    const AppUpdateInfo info = service({}, QStringLiteral("https://dl.example"))
                                   .fromJson(QJsonDocument::fromJson(R"({"version":"1.6.0","changelog":["Faster till","Fixed receipts"]})")
                                                 .object());
    UpdateDialog dialog(m_window.get(), info, service({}));
    QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Software Update"));
    QCOMPARE(dialog.versionLabel()->text(), QStringLiteral("Veltmark v1.6.0"));
    QCOMPARE(dialog.badge()->text(), QStringLiteral("v1.6.0"));
    // Reading the answer put a bullet before each entry; the dialog's rows take it off again.
    QCOMPARE(dialog.highlightRows(), (QStringList{QStringLiteral("Faster till"), QStringLiteral("Fixed receipts")}));
    QCOMPARE(dialog.closeButton()->text(), QStringLiteral("Later"));
    QVERIFY(dialog.updateButton() != nullptr);
    QVERIFY(rendersText(dialog.updateButton(), QStringLiteral("Update & Restart")));

    // Notes lines: bullets and blanks go, empty lines are dropped.
    QCOMPARE(parseChangelog(QStringLiteral("• a\n-  b\n*c\n  \n•\nd ")),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // Notes made of blanks give no rows at all, not one empty row.
    QVERIFY(parseChangelog(QStringLiteral("  ")).isEmpty());
}

void UpdateServiceTest::dialogShowsAFailedUpdateAndCanRetry() {
    StubServer site;
    // 1000 bytes without a declared length are about 0.00003 of the assumed size: more than zero,
    // yet shown as 0% below.
    site.replyRaw(answer(200, QByteArray(1000, 'a')));
    site.stall();
    AppUpdateInfo info;
    info.updateAvailable = true;
    info.currentVersion = QStringLiteral("1.5.7");
    info.latestVersion = QStringLiteral("1.6.0");
    info.downloadUrl = QStringLiteral("http://127.0.0.1:%1/i.exe").arg(site.port());
    info.releaseNotes = QStringLiteral("• x");
    // The signature's download stalls until its limit ends it.
    UpdateDialog dialog(m_window.get(), info, service({}, {}, std::chrono::milliseconds(2000)));
    dialog.open();
    QTest::mouseClick(dialog.updateButton(), Qt::LeftButton);
    // Checked right after the click, without waiting: the state must change at once, so a second
    // click cannot start another download.
    QVERIFY(dialog.isUpdating());
    QVERIFY(!dialog.closeButton()->isVisible());
    QTRY_VERIFY(dialog.progress() > 0);
    QCOMPARE(dialog.progressLabel()->text(), QStringLiteral("Downloading update (0%)..."));
    // The bar counts in thousandths, finer than the whole percents of the label.
    QCOMPARE(dialog.progressBar()->maximum(), 1000);

    // The two-second limit fits within the five seconds Qt Test waits here by default.
    QTRY_VERIFY(!dialog.isUpdating());
    QVERIFY2(dialog.errorText().startsWith(QStringLiteral("Update failed: ")), qPrintable(dialog.errorText()));
    // Both buttons are back after the failure, so the user can try again or leave.
    QVERIFY(dialog.closeButton()->isVisible());
    QVERIFY(dialog.updateButton()->isVisible());
    QVERIFY(!m_exited);
}

void UpdateServiceTest::mandatoryUpdateIsNotDismissedOutside() {
    AppUpdateInfo info;
    info.updateAvailable = true;
    info.latestVersion = QStringLiteral("2.0.0");
    info.currentVersion = QStringLiteral("1.5.7");
    info.mandatory = true;
    UpdateDialog dialog(m_window.get(), info, service({}));
    auto closed = dialog.openAndWait();
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Lets the event loop run briefly, so that a close set off by the click or the key would show
    // before the check.
    QTest::qWait(50);
    QVERIFY(dialog.isVisible());
    // Mandatory only rules out dismissal by accident: the button still closes the dialog, with a
    // result distinct from kDismissed.
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(closed)), OverlayDialog::kClosed);
}

void UpdateServiceTest::dialogUsableAgainAfterTheDownloadPageOpened() {
    const auto [bytes, signature] = signedInstaller("#!/bin/sh\n", m_signingKey);
    StubServer site;
    site.replyRaw(withLength(bytes));
    site.replyRaw(withLength(signature));
    AppUpdateInfo info;
    info.updateAvailable = true;
    info.currentVersion = QStringLiteral("1.5.7");
    info.latestVersion = QStringLiteral("2.0.0");
    info.mandatory = true;
    info.downloadUrl = QStringLiteral("http://127.0.0.1:%1/i.exe").arg(site.port());
    UpdateDialog dialog(m_window.get(), info, service({}));
    dialog.open();
    QTest::mouseClick(dialog.updateButton(), Qt::LeftButton);
    // Without an updater the call returns instead of ending the app, so the dialog must leave its
    // updating state by itself.
    QTRY_VERIFY(!dialog.isUpdating());
    // An empty text tells this end apart from a failed update, which also stops the updating
    // state.
    QCOMPARE(dialog.errorText(), QString());
    QTRY_VERIFY(QFile::exists(m_openedLog));
    QVERIFY(dialog.closeButton()->isVisible());
    QVERIFY(!m_exited);
}

// Supplies main() with the Qt application that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(UpdateServiceTest)
#include "update_service_test.moc"
