#include "app/core/backend/backend_process_manager.hpp"

#include "app/core/backend/http_transport.hpp"
#include "app/core/platform/app_paths.hpp"
#include "app/core/platform/app_settings.hpp"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

namespace {

struct State {
    bool usingCloudFallback = false;
    // Used until a port file or a successful probe supplies another port.
    int cachedPort = 8090;
    // 0 means that there is no started back end to stop.
    qint64 serverPid = 0;
    QString serverExecutable;
    bool checkInFlight = false;
    BackendProcessManager::Options options;
};

State& state() {
    static State s;
    return s;
}

QString executableDir() {
    const QString& configured = state().options.executableDir;
    return configured.isEmpty() ? AppPaths::executableDir() : configured;
}

std::optional<int> parsePortFile(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    // Trimming allows for a line break at the end: "8123\n" gives 8123. Text, 0 and 70000 give
    // nothing, and the caller goes on to the next file.
    const int port = QString::fromUtf8(file.readAll()).trimmed().toInt(&ok, 10);
    if (!ok || port <= 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

bool isRunnable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

/// Starts the back end detached in its own folder, without arguments, its
/// output thrown away; it keeps running when the app ends.
qint64 startDetached(const QString& executable) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments({});
    process.setWorkingDirectory(QFileInfo(executable).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        return 0;
    }
    return pid;
}

/// Whether the process `pid` was started from `executable` (its command line
/// names it; a script's interpreter comes first).
bool processRuns(qint64 pid, const QString& executable) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    // Both sides are the absolute path used for the start. It is the first argument for a binary
    // and the second for a script run by an interpreter; later arguments are ignored.
    for (int i = 0; i < args.size() && i < 2; ++i) {
        if (QString::fromLocal8Bit(args[i]) == executable) {
            return true;
        }
    }
    return false;
}

// Goes from cheap to costly, so that a second back end is not started while one answers. A
// successful probe also stores its port in cachedPort, which is how the result reaches
// activeApiBaseUrl().
QCoro::Task<bool> searchOrStart() {
    // A back end that already runs.
    if (const auto port = BackendProcessManager::readActivePortSync(); port) {
        if (co_await BackendProcessManager::isPortHealthy(*port)) {
            co_return true;
        }
    }
    for (const int port : state().options.fixedPorts) {
        if (co_await BackendProcessManager::isPortHealthy(port)) {
            co_return true;
        }
    }

    // One of our own.
    const QString executable = BackendProcessManager::findServerExecutable();
    if (executable.isEmpty()) {
        co_return false;
    }
    // Only a port file written by the new back end may be found below.
    co_await BackendProcessManager::cleanStalePortFiles();
    const qint64 pid = startDetached(executable);
    if (pid <= 0) {
        co_return false;
    }
    state().serverPid = pid;
    state().serverExecutable = executable;

    QElapsedTimer clock;
    clock.start();
    // Sleeps before each look, since the new process needs time to write its port file. A file
    // alone is not enough: the port must also answer.
    while (clock.elapsed() < state().options.startLimit.count()) {
        co_await QCoro::sleepFor(state().options.pollInterval);
        if (const auto port = BackendProcessManager::readActivePortSync(); port) {
            if (co_await BackendProcessManager::isPortHealthy(*port)) {
                co_return true;
            }
        }
    }
    // A last try after the time is up, which also probes cachedPort in case no port file was
    // written.
    co_return co_await BackendProcessManager::isServerHealthy();
}

} // namespace

BackendCheckEvents* BackendCheckEvents::instance() {
    static BackendCheckEvents events;
    return &events;
}

QString BackendProcessManager::activeApiBaseUrl() {
    // Stays in force even if a port file appears later; only a check that succeeds, or a reset,
    // clears it.
    if (state().usingCloudFallback) {
        return AppSettings::cloudApiBaseUrl();
    }
    return QStringLiteral("http://127.0.0.1:%1/api").arg(activePort());
}

int BackendProcessManager::activePort() {
    if (const auto port = readActivePortSync(); port) {
        // Remembered so that the port outlives the file, for instance when cleanStalePortFiles()
        // removes it.
        state().cachedPort = *port;
        return *port;
    }
    return state().cachedPort;
}

bool BackendProcessManager::usingCloudFallback() {
    return state().usingCloudFallback;
}

QStringList BackendProcessManager::portFileCandidates() {
    QStringList out;
    if (!AppPaths::localAppDataRoot().isEmpty()) {
        out.append(QDir(AppPaths::veltmarkDataDir(false)).filePath(QStringLiteral("active_port")));
    }
    if (const QString dir = executableDir(); !dir.isEmpty()) {
        out.append(QDir(dir).filePath(QStringLiteral(".port")));
    }
    out.append(QDir::current().filePath(QStringLiteral(".port")));
    return out;
}

QStringList BackendProcessManager::executableCandidates() {
    QStringList out;
    const QString appDir = executableDir();
    const QDir cwd = QDir::current();
    if (!appDir.isEmpty()) {
        out.append(QDir(appDir).filePath(QStringLiteral("server")));
    }
    out.append(cwd.filePath(QStringLiteral("server")));
    // The build's own output folders.
    if (!appDir.isEmpty()) {
        // For an app in /x/build/app this gives /x/build/server/server.
        out.append(QDir::cleanPath(QDir(appDir).filePath(QStringLiteral("../server/server"))));
    }
    out.append(cwd.filePath(QStringLiteral("build/server/server")));
    return out;
}

std::optional<int> BackendProcessManager::readActivePortSync() {
    // The order of the candidates is their priority; an unreadable or invalid file does not end
    // the search.
    for (const QString& path : portFileCandidates()) {
        if (const auto port = parsePortFile(path); port) {
            return port;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<int>> BackendProcessManager::readActivePort() {
    co_return readActivePortSync();
}

QCoro::Task<bool> BackendProcessManager::isPortHealthy(int port) {
    api::HttpRequest request;
    request.method = "GET";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port));
    request.connectLimit = state().options.probeConnectLimit;
    request.answerLimit = state().options.probeAnswerLimit;
    request.totalLimit = state().options.probeConnectLimit + state().options.probeAnswerLimit;
    try {
        const api::HttpAnswer answer = co_await api::sendHttp(request);
        if (answer.status == 200) {
            // Only a port that answered with exactly 200 is remembered. A refused connection or a
            // timeout arrives as an exception and counts as unhealthy.
            state().cachedPort = port;
            co_return true;
        }
    } catch (const std::exception&) {
    }
    co_return false;
}

QCoro::Task<bool> BackendProcessManager::isServerHealthy() {
    if (const auto port = readActivePortSync(); port) {
        if (co_await isPortHealthy(*port)) {
            co_return true;
        }
    }
    co_return co_await isPortHealthy(state().cachedPort);
}

QCoro::Task<bool> BackendProcessManager::ensureServerRunning() {
    if (state().checkInFlight) {
        // The signal's argument becomes this caller's result, so all waiters get the answer of the
        // one running check.
        co_return co_await qCoro(BackendCheckEvents::instance(), &BackendCheckEvents::checkFinished);
    }
    state().checkInFlight = true;
    bool answers = false;
    try {
        answers = co_await searchOrStart();
    } catch (const std::exception&) {
        // A failure must not escape here: checkInFlight would stay set and later callers would
        // wait for a signal that never comes.
        answers = false;
    }
    state().usingCloudFallback = !answers;
    // Both fields are settled before the signal, because a resumed waiter may read the base
    // address or ask for a new check at once.
    state().checkInFlight = false;
    emit BackendCheckEvents::instance()->checkFinished(answers);
    co_return answers;
}

QString BackendProcessManager::findServerExecutable() {
    for (const QString& path : executableCandidates()) {
        if (isRunnable(path)) {
            // Made absolute because startDetached() changes the working directory and
            // processRuns() compares the full path.
            return QFileInfo(path).absoluteFilePath();
        }
    }
    return {};
}

QCoro::Task<void> BackendProcessManager::cleanStalePortFiles() {
    for (const QString& path : portFileCandidates()) {
        QFile::remove(path);
    }
    // With no co_await in the body, this is what makes the function a coroutine.
    co_return;
}

void BackendProcessManager::stopServer() {
    const qint64 pid = state().serverPid;
    if (pid <= 0) {
        return;
    }
    // The back end is not our child: make sure the id still names it before
    // signalling, since an ended process's id may have been given to another.
    if (!processRuns(pid, state().serverExecutable)) {
        state().serverPid = 0;
        return;
    }
    // SIGTERM asks the process to end and is not waited for. If it cannot be sent the id is kept,
    // so a later call can try again.
    if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
        state().serverPid = 0;
    }
}

qint64 BackendProcessManager::startedServerPid() {
    return state().serverPid;
}

void BackendProcessManager::setOptionsForTesting(const Options& options) {
    state().options = options;
}

void BackendProcessManager::resetForTesting() {
    // A copy, not a reference, since the next line overwrites the options along with the rest.
    const Options options = state().options;
    state() = State{};
    state().options = options;
}
