// Guarantees the whole update path on this computer: the app downloads a
// signed installer into a private temporary folder, checks it, hands over to
// the real updater shipped beside it and ends; the updater checks it again,
// runs it with "/S", starts the app again and deletes the download. An
// installer that fails the check never reaches the updater.

#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/stub_server.hpp"
#include "app/tests/support/test_home.hpp"
#include "updater/testing/signing.hpp"
#include "updater/verify/update_verify.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A complete raw answer. The declared length must match the body: with a larger one the client
// would wait for bytes that never come, with a smaller one it would cut the body short.
QByteArray withLength(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// A file that is missing or cannot be opened reads as an empty text, so the tests can poll for
// files the updater has yet to write.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QFile::copy() does not overwrite, so an earlier copy has to go first.
void copyExecutable(const QString& from, const QString& to) {
    QFile::remove(to);
    QVERIFY2(QFile::copy(from, to), qPrintable(from));
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// Runs the built app probe and the real updater as separate processes inside one temporary tree:
// install holds both programs and tmp serves as their temporary folder. initTestCase() builds the
// tree once, init() clears the traces of a run before each test, and runApp() serves the two
// downloads. The tests then judge the run by its exit code and by the files left behind.
class UpdateHandoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void handsOverToTheUpdater();
    void refusedInstallerNeverReachesTheUpdater();

private:
    /// Runs the app's hand-over against the served installer; its exit code.
    int runApp(const QByteArray& installer, const QByteArray& signature);
    QString path(const QString& relative) const { return QDir(m_root.path()).filePath(relative); }
    // The name pattern is the one makePrivateFolder() uses, so this lists the download folders
    // still on disk.
    QStringList downloadFolders() const {
        return QDir(path(QStringLiteral("tmp"))).entryList({QStringLiteral("veltmark-update-*")}, QDir::Dirs);
    }

    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_root;
    // The script that plays the installer; its signature lies beside it under the same name with
    // .sig added.
    QString m_installerScript;
    // What the app wrote to its error channel in the last run that ended in time.
    QString m_appErrors;
};

void UpdateHandoverTest::initTestCase() {
    m_home = std::make_unique<TestHome>();
    QDir().mkpath(path(QStringLiteral("tmp")));
    QDir().mkpath(path(QStringLiteral("install")));
    // Child processes inherit this, and QDir::tempPath() reads it, so the app makes its download
    // folder inside the test's tree.
    qputenv("TMPDIR", path(QStringLiteral("tmp")).toUtf8());
    // The names matter: findUpdater() looks for Veltmark_Updater in the executable's folder, and
    // the updater is told to start the app by its path.
    copyExecutable(QStringLiteral(VELTMARK_UPDATE_PROBE), path(QStringLiteral("install/Veltmark")));
    copyExecutable(QStringLiteral(VELTMARK_UPDATER_BIN), path(QStringLiteral("install/Veltmark_Updater")));

    // The fake installer writes down its arguments.
    m_installerScript = path(QStringLiteral("installer.sh"));
    QFile script(m_installerScript);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Each run appends one line with all arguments joined by spaces, so a single silent run leaves
    // exactly "/S" and a line end; a second run would add a line and fail the comparison.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + path(QStringLiteral("installer_args.txt")).toUtf8() + "'\n");
    script.close();
    veltmark::update::testing::signFile(m_installerScript.toStdString(), veltmark::update::testing::devSigningKey());
    // The same call the app makes when no key is set in its options. A build that refuses the
    // development signature here would refuse it in the app too, so neither test could show
    // anything.
    if (!veltmark::update::verifyFile(m_installerScript.toStdString())) {
        QSKIP("installers are checked against a release key in this build");
    }
}

// The fake installer and the restarted app both append to their files, so lines from an earlier
// test would be taken for results of this one.
void UpdateHandoverTest::init() {
    QFile::remove(path(QStringLiteral("installer_args.txt")));
    QFile::remove(path(QStringLiteral("install/launches.txt")));
    QFile::remove(QDir(m_home->veltmarkDir()).filePath(QStringLiteral("updater.log")));
}

int UpdateHandoverTest::runApp(const QByteArray& installer, const QByteArray& signature) {
    StubServer site;
    // Queued in the order the app asks for them: the installer, then its signature.
    site.replyRaw(withLength(installer));
    site.replyRaw(withLength(signature));
    QProcess app;
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.setWorkingDirectory(path(QStringLiteral("install")));
    app.start(path(QStringLiteral("install/Veltmark")),
              {QStringLiteral("--hand-over"),
               QStringLiteral("http://127.0.0.1:%1/download/Veltmark_Installer.exe?v=1.6.0").arg(site.port())});
    // The event loop serves the download meanwhile.
    if (!QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, kEventWaitMs)) {
        app.kill();
        app.waitForFinished();
        qWarning() << "the app did not end; requests served:" << site.requests().size()
                   << app.readAllStandardError();
        return -1;
    }
    m_appErrors = QString::fromUtf8(app.readAllStandardError());
    // A result of -2 stands for a crash and -1 above for a run that did not end in time; neither
    // can be mistaken for the probe's own 0, 3, 4 or 64.
    return app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -2;
}

void UpdateHandoverTest::handsOverToTheUpdater() {
    QFile installer(m_installerScript);
    QFile signature(m_installerScript + QStringLiteral(".sig"));
    QVERIFY(installer.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
    // 0 can only come from the exit at the end of the hand-over: the probe ends with 3 when the
    // update throws and with 4 when the call returns.
    QCOMPARE(runApp(installer.readAll(), signature.readAll()), 0);

    // The updater ran the installer silently and started the app again.
    QTRY_COMPARE(readText(path(QStringLiteral("installer_args.txt"))), QStringLiteral("/S\n"));
    QTRY_VERIFY(readText(path(QStringLiteral("install/launches.txt"))).startsWith(QStringLiteral("started")));
    const QString logFile = QDir(m_home->veltmarkDir()).filePath(QStringLiteral("updater.log"));
    QTRY_VERIFY(readText(logFile).contains(QStringLiteral("Update sequence completed.")));
    // Read only after the closing entry has appeared, so the checks below need no waiting of their
    // own.
    const QString log = readText(logFile);
    QVERIFY2(log.contains(QStringLiteral("Installer completed successfully")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Target EXE: ") + path(QStringLiteral("install/Veltmark"))));
    // The line end is part of the match, so a longer path that merely begins with this folder does
    // not pass.
    QVERIFY(log.contains(QStringLiteral("Target Dir: ") + path(QStringLiteral("install")) + QLatin1Char('\n')));

    // The installer was downloaded into a private folder, handed over from
    // there (with the updater's copy) and deleted after the run.
    const QStringList folders = downloadFolders();
    QCOMPARE(folders.size(), 1);
    const QString folder = QDir(path(QStringLiteral("tmp"))).filePath(folders.first());
    QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    QVERIFY(log.contains(QStringLiteral("Installer: ") + QDir(folder).filePath(QStringLiteral("Veltmark_Update"))));
    QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("Veltmark_Updater"))));
    QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("Veltmark_Update"))));
    // The app leaves the folder in place on a hand-over. It is removed here because the other test
    // expects to find none.
    QDir(folder).removeRecursively();
}

// The script's content stays the same and only the signing key differs, so the refusal has to come
// from the signature check.
void UpdateHandoverTest::refusedInstallerNeverReachesTheUpdater() {
    QTemporaryDir keys;
    const QString tampered = path(QStringLiteral("tampered.sh"));
    QFile::remove(tampered);
    QFile::copy(m_installerScript, tampered);
    veltmark::update::testing::signFile(tampered.toStdString(),
                                        veltmark::update::testing::strangerSigningKey(keys.path().toStdString()));
    QFile installer(tampered);
    QFile signature(tampered + QStringLiteral(".sig"));
    QVERIFY(installer.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
    QCOMPARE(runApp(installer.readAll(), signature.readAll()), 3);
    QVERIFY2(m_appErrors.contains(QStringLiteral("signature")), qPrintable(m_appErrors));

    // An updater started by mistake would run detached and leave its traces later, so their
    // absence counts only after a pause.
    QTest::qWait(2000);
    QVERIFY(!QFile::exists(QDir(m_home->veltmarkDir()).filePath(QStringLiteral("updater.log"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("installer_args.txt"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("install/launches.txt"))));
    // A failed check also removes the private folder with everything downloaded into it.
    QVERIFY(downloadFolders().isEmpty());
}

QTEST_GUILESS_MAIN(UpdateHandoverTest)
#include "update_handover_test.moc"
