/*
 * Prepares the start: prepare() loads the session, writes one log line about the result and then
 * awaits the back-end check. A failed load and a failed log write take the same path, which tries
 * to log an error line and goes on. The other functions build the line's parts and append it.
 */
#include "app/shared/shell/startup.hpp"

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/platform/app_paths.hpp"

#include <QDir>
#include <QFile>

#include <chrono>
#include <stdexcept>

namespace Startup {

QString bootLogPath() {
    return QDir(AppPaths::veltmarkDataDir(false)).filePath(QStringLiteral("app_startup.log"));
}

QString formatBootTime(const QDateTime& local, int microsecondsWithinMillisecond) {
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Padded to three digits so the fraction reads on correctly: .123 with 7 microseconds becomes
    // .123007.
    if (microsecondsWithinMillisecond != 0) {
        text += QStringLiteral("%1").arg(microsecondsWithinMillisecond, 3, 10, QLatin1Char('0'));
    }
    return text;
}

QString bootTimeNow() {
    // One clock reading supplies both parts, so they always match: 5123456 microseconds give 5123
    // ms and a remainder of 456.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime();
    return formatBootTime(local, static_cast<int>(micros % 1000));
}

QString bootSessionText(const std::optional<SavedSession>& session) {
    if (!session) {
        return QStringLiteral("session=NULL");
    }
    return QStringLiteral("session=FOUND (") + session->business.name + QLatin1Char(')');
}

bool appendLogLine(const QString& path, const QString& line, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    // Compared in encoded bytes, not characters; a short write counts as a failure, as does -1.
    if (file.write(bytes) != bytes.size()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

QCoro::Task<std::optional<SavedSession>> prepare() {
    const QString logPath = bootLogPath();
    // Declared outside the try, so a session that was loaded is still returned when only its log
    // line could not be written.
    std::optional<SavedSession> session;
    try {
        session = co_await SessionStorage::loadSession();
        QString error;
        if (!appendLogLine(logPath, QLatin1Char('[') + bootTimeNow() + QStringLiteral("] Boot: ") + bootSessionText(session),
                           &error)) {
            throw std::runtime_error(error.toStdString());
        }
    } catch (const std::exception& e) {
        // Start-up never depends on the log: a second failure is ignored.
        appendLogLine(logPath, QLatin1Char('[') + bootTimeNow() + QStringLiteral("] Boot Error reading session: ") +
                                   QString::fromUtf8(e.what()));
    }
    // Reached after a logged error too. It stands outside the try, so an exception from it would
    // go to the caller of prepare().
    co_await BackendProcessManager::ensureServerRunning();
    co_return session;
}

} // namespace Startup
