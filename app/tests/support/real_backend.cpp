/*
 * Runs a server process against a throwaway database and reaches it through psql, blocking HTTP
 * requests and signals. start() creates the database, launches the server without the caller's own
 * database settings and polls until it answers; the destructor ends the server and drops the
 * database. Callers check unavailableReason() first, and call start() before sql(), createMember()
 * or hasRoute(), which use the URL and port it sets.
 */
#include "app/tests/support/real_backend.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/tests/support/event_wait.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Runs one statement in its own psql process. -X skips the user's psqlrc, -A and -t leave bare
// values, so a row of two columns prints as "a|b", and ON_ERROR_STOP makes an SQL error give a
// non-zero exit code. A failure or timeout gives a null string, with psql's error output in
// `error`.
QString runPsql(const QString& url, const QString& statement, QString* error) {
    QProcess psql;
    psql.start(QStringLiteral("psql"), {url, QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                                        QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                        QStringLiteral("-c"), statement});
    if (!psql.waitForFinished(kEventWaitMs) || psql.exitCode() != 0) {
        if (error != nullptr) {
            *error = QString::fromUtf8(psql.readAllStandardError());
        }
        return {};
    }
    return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
}

QString randomToken() {
    QString out;
    for (int i = 0; i < 32; ++i) {
        out += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    }
    return out;
}

/// A session token as the server makes them: 32 random bytes in URL-safe
/// Base64 without padding.
QString sessionToken() {
    QByteArray bytes(32, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    // 32 bytes make 43 characters once the single "=" of padding is left off.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

/// A blocking GET; the status, or 0 without an answer.
int httpStatus(const QByteArray& method, const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // A stopped server would otherwise keep the loop below waiting; on a timeout the reply still
    // emits finished.
    request.setTransferTimeout(kEventWaitMs);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = manager.sendCustomRequest(request, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is an invalid variant, which converts to 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

QString RealBackend::unavailableReason() {
    if (qEnvironmentVariable("VELTMARK_TEST_DATABASE_URL").isEmpty()) {
        return QStringLiteral("VELTMARK_TEST_DATABASE_URL is not set (eval \"$(scripts/dev-db)\")");
    }
    const QString bin = qEnvironmentVariable("VELTMARK_SERVER_BIN");
    if (bin.isEmpty() || !QFile::exists(bin)) {
        return QStringLiteral("the server binary is not built");
    }
    return {};
}

RealBackend::RealBackend(const TestHome& home)
    : m_home(home) {}

void RealBackend::pause() {
    if (m_process.state() == QProcess::Running) {
        ::kill(pid_t(m_process.processId()), SIGSTOP);
    }
}

void RealBackend::resume() {
    if (m_process.state() == QProcess::Running) {
        ::kill(pid_t(m_process.processId()), SIGCONT);
    }
}

RealBackend::~RealBackend() {
    resume();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // The server is gone by now. The drop goes through the admin URL because PostgreSQL refuses to
    // drop the database a session is connected to, and FORCE ends connections left open. An empty
    // name means that no database was created.
    if (!m_name.isEmpty()) {
        runPsql(m_adminUrl, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_name), nullptr);
    }
}

bool RealBackend::start(QString* error) {
    m_adminUrl = qEnvironmentVariable("VELTMARK_TEST_DATABASE_URL");
    m_name = QStringLiteral("app_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(randomToken().left(8));
    // A successful CREATE DATABASE prints nothing under -q, which can come back as a null string
    // too, so error output must also be there before this counts as failed.
    if (QString err; runPsql(m_adminUrl, QStringLiteral("CREATE DATABASE \"%1\"").arg(m_name), &err).isNull() && !err.isEmpty()) {
        *error = QStringLiteral("create database: ") + err;
        m_name.clear();
        return false;
    }
    QUrl url(m_adminUrl);
    url.setPath(QLatin1Char('/') + m_name);
    m_url = url.toString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PG* variables are defaults for libpq clients and would leak the caller's settings into the
    // server. This runs before the inserts below, since DATABASE_URL has a removed prefix itself.
    for (const QString& key : env.keys()) {
        if (key.startsWith(QLatin1String("DATABASE_")) || key.startsWith(QLatin1String("PG")) || key == QLatin1String("PORT")) {
            env.remove(key);
        }
    }
    env.insert(QStringLiteral("DATABASE_URL"), m_url);
    env.insert(QStringLiteral("APP_ENV"), QStringLiteral("development"));
    env.insert(QStringLiteral("LOCALAPPDATA"), m_home.appData());
    env.insert(QStringLiteral("AUTH_OTP_HASH_SECRET"), QStringLiteral("app-test-otp-secret"));
    const QString workDir = QDir(m_home.path()).filePath(QStringLiteral("server-work"));
    QDir().mkpath(workDir);
    // A file left by an earlier server would send the app to the wrong port.
    QFile::remove(QDir(m_home.veltmarkDir()).filePath(QStringLiteral("active_port")));

    // QProcess uses these settings at launch, so they come before its start(). The death signal
    // follows the thread that launched the child, so that thread has to outlive the server.
    m_process.setProcessEnvironment(env);
    // The server ends with the test, also when the test itself is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.setWorkingDirectory(workDir);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(qEnvironmentVariable("VELTMARK_SERVER_BIN"), {});
    if (!m_process.waitForStarted(kEventWaitMs)) {
        *error = QStringLiteral("the server did not start");
        return false;
    }
    // The app's calls wait for this server's answers as long as a test waits
    // for an event; a test of the clients' own limits sets its own.
    api::setTimeLimitsForTesting(kEventWait, kEventWait);
    // Each round lets QProcess collect output and notice an exit, then looks for the port file.
    // The file alone does not show that the server is serving, so only a 200 from /health ends the
    // wait, and m_port stays 0 until then.
    const QDeadlineTimer deadline(kEventWaitMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        m_log += QString::fromUtf8(m_process.readAll());
        if (m_process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("the server ended: ") + m_log;
            return false;
        }
        QFile portFile(QDir(workDir).filePath(QStringLiteral(".port")));
        if (portFile.open(QIODevice::ReadOnly)) {
            const int port = portFile.readAll().trimmed().toInt();
            if (port > 0 && httpStatus("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port))) == 200) {
                m_port = port;
                return true;
            }
        }
        QThread::msleep(100);
    }
    *error = QStringLiteral("the server did not answer: ") + m_log;
    return false;
}

// The tables write a port as four upper-case hex digits: 8080 is ":1F90", 80 is ":0050". A receive
// queue above zero holds bytes the server has not read, so "00000000:000000A5" counts (165 bytes).
// A connection counts once, however much is queued on it.
int RealBackend::requestsWaiting() const {
    // Lines of "sl local_address rem_address st tx_queue:rx_queue ...": the
    // server's side of a connection, accepted or still queued at its
    // listener, has its port as the local one; 01 is established.
    const QByteArray suffix = ':' + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines.mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && fields[1].endsWith(suffix) && fields[3] == "01" &&
                fields[4].split(':').value(1).toLongLong(nullptr, 16) > 0) {
                ++count;
            }
        }
    }
    return count;
}

QString RealBackend::log() {
    // readAll() takes the output away from the process, so m_log has to keep what earlier reads
    // got.
    m_log += QString::fromUtf8(m_process.readAll());
    return m_log;
}

QString RealBackend::sql(const QString& statement, QString* error) const {
    return runPsql(m_url, statement, error);
}

// One statement inserts all four rows, so either all exist or none. Its parts cannot see each
// other's new rows in the tables, hence the ids travel through RETURNING. The database gets the
// token's SHA-256 digest, the caller the token itself. If the statement fails, both ids stay
// empty.
RealBackend::Owner RealBackend::createMember(const QString& email, const QString& businessName, const QString& role,
                                             const QStringList& permissions) {
    Owner owner;
    owner.token = sessionToken();
    const QString row = sql(QStringLiteral(
        "WITH u AS (INSERT INTO users (email, full_name) VALUES ('%1', 'Test Owner') RETURNING id), "
        "b AS (INSERT INTO businesses (name) VALUES ('%2') RETURNING id), "
        "m AS (INSERT INTO business_memberships (user_id, business_id, role) SELECT u.id, b.id, '%3' FROM u, b RETURNING user_id), "
        "s AS (INSERT INTO sessions (user_id, token_hash, expires_at) "
        "      SELECT u.id, encode(digest('%4', 'sha256'), 'hex'), now() + interval '1 day' FROM u RETURNING id) "
        "SELECT u.id || '|' || b.id FROM u, b, m, s")
                                .arg(email, businessName, role, owner.token));
    owner.userId = row.section(QLatin1Char('|'), 0, 0);
    owner.businessId = row.section(QLatin1Char('|'), 1, 1);
    // "stock.edit" becomes module "stock" and action "edit".
    for (const QString& permission : permissions) {
        sql(QStringLiteral("INSERT INTO business_membership_permissions (user_id, business_id, module, action) "
                           "VALUES ('%1', '%2', '%3', '%4')")
                .arg(owner.userId, owner.businessId, permission.section(QLatin1Char('.'), 0, 0),
                     permission.section(QLatin1Char('.'), 1, 1)));
    }
    return owner;
}

bool RealBackend::hasRoute(const QByteArray& method, const QString& path, const QString& token,
                           const QString& businessId) {
    const int status = httpStatus(method, QUrl(QStringLiteral("http://127.0.0.1:%1/api%2").arg(m_port).arg(path)),
                                  {{"Authorization", "Bearer " + token.toUtf8()}, {"X-Business-ID", businessId.toUtf8()}});
    // A refusal such as 401 still counts as a route; 0 means that no answer came.
    return status != 0 && status != 404;
}
