#include "app/core/auth/ui/services/testing/signin_fixture.hpp"

#include "app/tests/support/event_wait.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

constexpr const char* kClientId = "test-client.apps.example";
constexpr const char* kClientSecret = "test-client-secret";

QString sourcePath(const QString& relative) {
    return QDir(QStringLiteral(VELTMARK_SOURCE_DIR)).filePath(relative);
}

// Waits while events are still handled; a plain sleep would stop the app code that runs on this
// thread's event loop.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

bool openerRuns() {
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is then simply passed over.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray line = stat.readAll();
        // Skips the last bracket and the space after it, so the first piece is the state and the
        // second the parent. "812 (a) b) S 400 1" gives "S", "400", "1", and 400 is compared with
        // this process.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.value(1) != self) {
            continue;
        }
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
        // A child that is ending (or has ended, a zombie) has no command line
        // left: one of the openers, as the test's other children (the server
        // and the stand-in) run on.
        if (command.isEmpty() || command.contains("xdg-open") || command.contains("browser_stub.py")) {
            return true;
        }
    }
    return false;
}

quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free one; the probe is closed before returning so that the
    // caller can listen there.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

bool portAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(kEventWaitMs);
}

HttpResult httpGet(const QString& url, int timeoutMs) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A timeout ends the reply with finished() as well, so the loop below cannot hang on a silent
    // server. Without an HTTP answer there is no status attribute and the result's status is 0.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

SigninWorld::SigninWorld() = default;

SigninWorld::~SigninWorld() {
    m_backend.reset();
    if (m_google.state() != QProcess::NotRunning) {
        m_google.kill();
        m_google.waitForFinished(5000);
    }
}

bool SigninWorld::start(QString* error) {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        *error = reason;
        return false;
    }
    if (!m_stubDir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }

    // The stub opener, first on PATH for every process this test starts.
    const QString opener = QDir(m_stubDir.path()).filePath(QStringLiteral("xdg-open"));
    QFile script(opener);
    if (!script.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the stub opener");
        return false;
    }
    // `exec` turns the shell into the Python process instead of starting a second one, so the
    // opener remains a direct child of whoever ran it, with browser_stub.py in its command line;
    // openerRuns() relies on both.
    script.write("#!/bin/sh\nexec python3 '"
                 + sourcePath(QStringLiteral("app/core/auth/ui/services/testdata/browser_stub.py")).toUtf8()
                 + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The old PATH stays behind the stub's folder, as python3 still has to be found there.
    qputenv("PATH", m_stubDir.path().toUtf8() + ':' + qgetenv("PATH"));
    qputenv("VELTMARK_TEST_BROWSER_LOG", QDir(m_stubDir.path()).filePath(QStringLiteral("browser.jsonl")).toUtf8());
    setBrowserScenario(QStringLiteral("record"));

    // Google's endpoints: the stand-in accepts one redirect address, the
    // app's listener on a port chosen here.
    m_googlePort = freePort();
    const QString googleDir = QDir(m_stubDir.path()).filePath(QStringLiteral("google"));
    QDir().mkpath(googleDir);
    m_google.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_google.start(QStringLiteral("python3"),
                   {sourcePath(QStringLiteral("lib/core/auth/api/testdata/google_standin.py")), googleDir,
                    QLatin1String(kClientId), QLatin1String(kClientSecret),
                    QStringLiteral("http://127.0.0.1:%1/callback").arg(m_googlePort)});
    const QDeadlineTimer deadline(kEventWaitMs);
    QByteArray ready;
    while (!deadline.hasExpired()) {
        QFile file(QDir(googleDir).filePath(QStringLiteral("ready.json")));
        if (file.open(QIODevice::ReadOnly)) {
            ready = file.readAll();
            break;
        }
        QThread::msleep(50);
    }
    const int googleServerPort = QJsonDocument::fromJson(ready).object().value(QLatin1String("port")).toInt();
    if (googleServerPort <= 0) {
        *error = QStringLiteral("the Google stand-in did not start");
        return false;
    }
    const QString google = QStringLiteral("http://127.0.0.1:%1").arg(googleServerPort);
    qputenv("GOOGLE_CLIENT_ID", kClientId);
    qputenv("GOOGLE_CLIENT_SECRET", kClientSecret);
    qputenv("GOOGLE_AUTH_URL", (google + QStringLiteral("/auth")).toUtf8());
    qputenv("GOOGLE_TOKEN_URL", (google + QStringLiteral("/token")).toUtf8());
    qputenv("GOOGLE_USERINFO_URL", (google + QStringLiteral("/userinfo")).toUtf8());
    // A redirect address inherited from the caller's environment must not reach the server.
    qunsetenv("GOOGLE_REDIRECT_URL");

    m_backend = std::make_unique<RealBackend>(m_home);
    return m_backend->start(error);
}

void SigninWorld::setBrowserScenario(const QString& scenario, const QString& email, const QString& fullName,
                                     const QString& businessName) {
    // Only openers started after this call see the change. Details left out are set to empty, so
    // those of an earlier scenario do not linger.
    qputenv("VELTMARK_TEST_BROWSER_SCENARIO", scenario.toUtf8());
    qputenv("VELTMARK_TEST_BROWSER_EMAIL", email.toUtf8());
    qputenv("VELTMARK_TEST_BROWSER_NAME", fullName.toUtf8());
    qputenv("VELTMARK_TEST_BROWSER_BUSINESS", businessName.toUtf8());
}

QList<QJsonObject> SigninWorld::browserEvents() const {
    QList<QJsonObject> events;
    QFile file(qEnvironmentVariable("VELTMARK_TEST_BROWSER_LOG"));
    if (!file.open(QIODevice::ReadOnly)) {
        return events;
    }
    // The whole log is read anew at each call. The empty piece after the last line break, or a
    // line only half written, does not parse and is skipped; the latter is picked up by a later
    // call.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject()) {
            events.append(doc.object());
        }
    }
    return events;
}

QStringList SigninWorld::openedAddresses() const {
    QStringList addresses;
    for (const QJsonObject& event : browserEvents()) {
        if (event.contains(QLatin1String("url"))) {
            addresses.append(event.value(QLatin1String("url")).toString());
        }
    }
    return addresses;
}

bool SigninWorld::waitForOpened(int count, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    // Counts from the start of the log, not from this call, and looks before checking the time, so
    // addresses already there are enough.
    while (openedAddresses().size() < count) {
        if (deadline.hasExpired()) {
            return false;
        }
        spin(20);
    }
    return true;
}

QJsonObject SigninWorld::waitForEvent(const QString& key, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const QJsonObject& event : browserEvents()) {
            // An "error" event ends the wait too, so a failing stub shows at once and not as a
            // timeout; the caller has to check which kind it got. The oldest match in the log
            // wins, and a timeout gives an empty object.
            if (event.contains(key) || event.contains(QLatin1String("error"))) {
                return event;
            }
        }
        spin(20);
    }
    return {};
}

void SigninWorld::clearBrowserLog() {
    // A missing log reads as no events, so counts and waits start over from here.
    QFile::remove(qEnvironmentVariable("VELTMARK_TEST_BROWSER_LOG"));
}
