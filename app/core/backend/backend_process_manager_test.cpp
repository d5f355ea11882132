// Finding or starting the local back end: the port files and their order,
// the health probe, the fixed ports, the start of a stand-in `server` that
// writes its port file late, the cloud fallback when nothing can be found,
// and stopping the started back end. The probes and the start wait as long
// as the test waits for an event, but in the tests of those limits; a
// stand-in keeps running (an hour) until it is stopped.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/platform/app_settings.hpp"
#include "app/customers/api/customer_api_client.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/stub_server.hpp"
#include "app/tests/support/test_home.hpp"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QThread>

namespace {

/// The end of a stand-in's script: it runs (an hour) until it is stopped.
const QString kRunsUntilStopped = QStringLiteral("sleep 3600 &\nwait\n");

int deadPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Whether the process still runs (an ended one may linger as a zombie).
bool processRuns(qint64 pid) {
    return !readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).isEmpty();
}

} // namespace

class BackendProcessManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        m_appDir = QDir(m_home->path()).filePath(QStringLiteral("bin"));
        QDir().mkpath(m_appDir);
        BackendProcessManager::Options options;
        options.executableDir = m_appDir;
        options.fixedPorts = {deadPort(), deadPort()};
        options.startLimit = kEventWait;
        options.probeConnectLimit = kEventWait;
        options.probeAnswerLimit = kEventWait;
        BackendProcessManager::setOptionsForTesting(options);
        BackendProcessManager::resetForTesting();
    }

    void cleanup() {
        BackendProcessManager::stopServer();
        BackendProcessManager::setOptionsForTesting({});
        BackendProcessManager::resetForTesting();
        m_home.reset();
    }

    void portFiles_data() {
        QTest::addColumn<QByteArray>("activePort");
        QTest::addColumn<int>("port");
        QTest::newRow("spaces and a line break") << QByteArray(" 5123 \n") << 5123;
        QTest::newRow("zero") << QByteArray("0") << 7777;
        QTest::newRow("negative") << QByteArray("-5") << 7777;
        QTest::newRow("letters") << QByteArray("abc") << 7777;
        QTest::newRow("number then letters") << QByteArray("12a") << 7777;
        QTest::newRow("empty") << QByteArray() << 7777;
        QTest::newRow("beyond the port range") << QByteArray("70000") << 7777;
    }

    void portFiles() {
        QFETCH(QByteArray, activePort);
        QFETCH(int, port);
        // active_port first; a file that gives no port passes to the next candidate.
        writeFile(QDir(m_home->veltmarkDir()).filePath(QStringLiteral("active_port")), activePort);
        writeFile(QDir(m_home->workDir()).filePath(QStringLiteral(".port")), "7777");
        QCOMPARE(BackendProcessManager::readActivePortSync(), std::optional<int>(port));
        QCOMPARE(BackendProcessManager::activeApiBaseUrl(), QStringLiteral("http://127.0.0.1:%1/api").arg(port));
    }

    void candidatesAreReadInOrder() {
        const QStringList files = BackendProcessManager::portFileCandidates();
        QCOMPARE(files, QStringList({QDir(m_home->veltmarkDir()).filePath("active_port"),
                                     QDir(m_appDir).filePath(".port"), QDir(m_home->workDir()).filePath(".port")}));
        writeFile(files.at(1), "6001");
        writeFile(files.at(2), "6002");
        QCOMPARE(BackendProcessManager::readActivePortSync(), std::optional<int>(6001));

        // Without LOCALAPPDATA the folder follows XDG_DATA_HOME, as the back end's does.
        const QByteArray saved = qgetenv("LOCALAPPDATA");
        qunsetenv("LOCALAPPDATA");
        qputenv("XDG_DATA_HOME", QDir(m_home->path()).filePath("xdg").toUtf8());
        QCOMPARE(BackendProcessManager::portFileCandidates().first(),
                 QDir(m_home->path()).filePath("xdg/Veltmark/active_port"));
        qunsetenv("XDG_DATA_HOME");
        qputenv("LOCALAPPDATA", saved);
    }

    void probeCountsOnlyStatus200() {
        StubServer stub;
        for (const int status : {204, 404, 500}) {
            stub.reply(status, "{}");
            QVERIFY2(!run(BackendProcessManager::isPortHealthy(stub.port())), QByteArray::number(status).constData());
        }
        // A port that takes the connection and never answers: the probe's
        // own limit ends it.
        BackendProcessManager::Options options;
        options.executableDir = m_appDir;
        options.fixedPorts = {deadPort(), deadPort()};
        options.probeAnswerLimit = std::chrono::milliseconds(500);
        BackendProcessManager::setOptionsForTesting(options);
        stub.stall();
        QVERIFY(!run(BackendProcessManager::isPortHealthy(stub.port())));
        QVERIFY(!run(BackendProcessManager::isPortHealthy(deadPort())));
        QCOMPARE(BackendProcessManager::activePort(), 8090);

        // An answered probe makes that port the one used without a port file.
        options.probeAnswerLimit = kEventWait;
        BackendProcessManager::setOptionsForTesting(options);
        stub.reply(200, "{}");
        QVERIFY(run(BackendProcessManager::isPortHealthy(stub.port())));
        QCOMPARE(stub.last().target, QByteArray("/health"));
        QCOMPARE(BackendProcessManager::activePort(), int(stub.port()));
    }

    void aDeadFirstPortFileFallsThroughToTheFixedPorts() {
        StubServer stub;
        const int dead = deadPort();
        m_home->writeActivePort(dead);
        writeFile(QDir(m_appDir).filePath(".port"), QByteArray::number(stub.port()));
        BackendProcessManager::Options options;
        options.executableDir = m_appDir;
        options.fixedPorts = {stub.port()};
        options.probeConnectLimit = kEventWait;
        options.probeAnswerLimit = kEventWait;
        BackendProcessManager::setOptionsForTesting(options);

        QVERIFY(run(BackendProcessManager::ensureServerRunning()));
        QVERIFY(!BackendProcessManager::usingCloudFallback());
        // The address still follows the port files.
        QCOMPARE(BackendProcessManager::activeApiBaseUrl(), QStringLiteral("http://127.0.0.1:%1/api").arg(dead));
        QCOMPARE(BackendProcessManager::startedServerPid(), qint64(0));
    }

    void nothingAvailableTurnsToTheCloudAtOnce() {
        // Nothing to start, nothing that answers: the cloud without waiting
        // for any limit (the start's and the probes' are far beyond the run).
        qputenv("VELTMARK_CLOUD_API_URL", "https://cloud.example.test/api/");
        QVERIFY(!run(BackendProcessManager::ensureServerRunning()));
        QVERIFY(BackendProcessManager::usingCloudFallback());
        QCOMPARE(BackendProcessManager::activeApiBaseUrl(), QStringLiteral("https://cloud.example.test/api"));

        // Without a cloud address the calls cannot reach anything.
        qunsetenv("VELTMARK_CLOUD_API_URL");
        QCOMPARE(BackendProcessManager::activeApiBaseUrl(), QString());
        QCOMPARE(textOf(failureOf(CustomerApiClient().listCustomers("t", "b"))),
                 QStringLiteral("Cannot reach the Veltmark server."));
    }

    void cloudAddressSetting() {
        // veltmark.ini beside the executable, overridden by the environment.
        const QString ini = AppSettings::settingsFilePath();
        QVERIFY(!QFile::exists(ini));
        writeFile(ini, "[api]\ncloud_api_url = https://ini.example.test/api/\n");
        qunsetenv("VELTMARK_CLOUD_API_URL");
        const QString fromFile = AppSettings::cloudApiBaseUrl();
        qputenv("VELTMARK_CLOUD_API_URL", " https://env.example.test/api ");
        const QString fromEnv = AppSettings::cloudApiBaseUrl();
        qunsetenv("VELTMARK_CLOUD_API_URL");
        QFile::remove(ini);
        QCOMPARE(fromFile, QStringLiteral("https://ini.example.test/api"));
        QCOMPARE(fromEnv, QStringLiteral("https://env.example.test/api"));
        QCOMPARE(AppSettings::cloudApiBaseUrl(), QString());
    }

    void startsTheStandInAndWaitsForItsPortFile() {
        StubServer stub;
        const int stale = deadPort();
        m_home->writeActivePort(stale);
        const QString cwdPort = QDir(m_home->workDir()).filePath(".port");
        writeFile(cwdPort, QByteArray::number(stale));
        const QString marker = QDir(m_home->path()).filePath("started");
        writeStandIn(QStringLiteral("pwd > '%1'\necho \"$#\" >> '%1'\nsleep 1\n"
                                    "printf '%2' > \"$LOCALAPPDATA/Veltmark/active_port\"\n")
                         .arg(marker)
                         .arg(stub.port()) +
                     kRunsUntilStopped);

        // Only the port file written a second after the start names the stub.
        QVERIFY(run(BackendProcessManager::ensureServerRunning()));
        QVERIFY(!BackendProcessManager::usingCloudFallback());
        QCOMPARE(BackendProcessManager::activePort(), int(stub.port()));
        // Stale port files were removed before the start; no arguments; own folder.
        QVERIFY(!QFile::exists(cwdPort));
        QCOMPARE(readFile(marker), QDir(m_appDir).canonicalPath().toUtf8() + "\n0\n");

        const qint64 pid = BackendProcessManager::startedServerPid();
        QVERIFY(pid > 0);
        QVERIFY(processRuns(pid));
        BackendProcessManager::stopServer();
        QCOMPARE(BackendProcessManager::startedServerPid(), qint64(0));
        QTRY_VERIFY(!processRuns(pid));
        BackendProcessManager::stopServer();
    }

    void aStandInThatNeverAnswersEndsInTheCloud() {
        BackendProcessManager::Options options;
        options.executableDir = m_appDir;
        options.fixedPorts = {deadPort()};
        options.startLimit = std::chrono::milliseconds(1000);
        BackendProcessManager::setOptionsForTesting(options);
        writeStandIn(kRunsUntilStopped);

        QVERIFY(!run(BackendProcessManager::ensureServerRunning()));
        QVERIFY(BackendProcessManager::usingCloudFallback());
        // The handle is kept so the process can still be stopped.
        const qint64 pid = BackendProcessManager::startedServerPid();
        QVERIFY(pid > 0);
        BackendProcessManager::stopServer();
        QTRY_VERIFY(!processRuns(pid));
    }

    void overlappingChecksShareOneStart() {
        StubServer stub;
        const QString starts = QDir(m_home->path()).filePath("starts");
        writeStandIn(QStringLiteral("echo x >> '%1'\nsleep 1\nmkdir -p \"$LOCALAPPDATA/Veltmark\"\nprintf '%2' > \"$LOCALAPPDATA/Veltmark/active_port\"\n")
                         .arg(starts)
                         .arg(stub.port()) +
                     kRunsUntilStopped);
        bool first = false;
        bool second = false;
        auto both = [&]() -> QCoro::Task<void> {
            auto a = BackendProcessManager::ensureServerRunning();
            auto b = BackendProcessManager::ensureServerRunning();
            first = co_await std::move(a);
            second = co_await std::move(b);
        };
        run(both());
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(readFile(starts), QByteArray("x\n"));
    }

    void stopServerWithoutAStartDoesNothing() {
        BackendProcessManager::stopServer();
        BackendProcessManager::stopServer();
        QCOMPARE(BackendProcessManager::startedServerPid(), qint64(0));
    }

private:
    void writeStandIn(const QString& body) {
        const QString path = QDir(m_appDir).filePath("server");
        // Stopped, it ends with what it started.
        writeFile(path, ("#!/bin/sh\ntrap 'kill $! 2>/dev/null; exit 0' TERM\n" + body).toUtf8());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    std::unique_ptr<TestHome> m_home;
    QString m_appDir;
};

QTEST_GUILESS_MAIN(BackendProcessManagerTest)
#include "backend_process_manager_test.moc"
