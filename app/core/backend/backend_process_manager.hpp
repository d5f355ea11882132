#pragma once

// Which back end the app talks to for the whole run: a local back end that
// already runs (found through its port files or on a fixed port), else one
// the app starts from the `server` executable shipped beside it, else the
// hosted cloud API. Process-wide; everything runs on the UI event loop.

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class BackendProcessManager {
public:
    BackendProcessManager() = delete;

    /// Values that tests may change; the defaults are the app's.
    struct Options {
        /// Stands in for the executable's folder when not empty.
        QString executableDir;
        QList<int> fixedPorts{8090, 8080};
        std::chrono::milliseconds pollInterval{200};
        std::chrono::milliseconds startLimit{25000};
        std::chrono::milliseconds probeConnectLimit{600};
        /// A port that accepts the connection but never answers must not
        /// hold the start-up check up.
        std::chrono::milliseconds probeAnswerLimit{2000};
    };

    /// The cloud API base address while the cloud fallback is on, else
    /// "http://127.0.0.1:" + activePort() + "/api". Read anew by every request.
    static QString activeApiBaseUrl();
    /// The port named by the port files now (kept as the cached port), else
    /// the cached port (8090 until a probe or a port file says otherwise).
    static int activePort();
    static bool usingCloudFallback();

    /// The port of the first port file, in order, that holds a port above 0.
    static std::optional<int> readActivePortSync();
    static QCoro::Task<std::optional<int>> readActivePort();
    /// GET /health on 127.0.0.1:port answers 200 (and the port is cached).
    static QCoro::Task<bool> isPortHealthy(int port);
    /// The port-file port answers, else the cached port does.
    static QCoro::Task<bool> isServerHealthy();
    /// Makes sure a local back end answers, starting one when needed; true
    /// when one does, false when the app now uses the cloud API. Overlapping
    /// calls share one search and one start.
    static QCoro::Task<bool> ensureServerRunning();
    /// The first existing back-end executable; empty when there is none.
    static QString findServerExecutable();
    /// Deletes every port file that exists; never fails.
    static QCoro::Task<void> cleanStalePortFiles();
    /// Asks the back end that this run started to terminate, without waiting.
    static void stopServer();
    /// The process id of the back end this run started, 0 when none.
    static qint64 startedServerPid();

    /// The port-file candidates, in the order they are read.
    static QStringList portFileCandidates();
    /// The executable candidates, in the order they are tried.
    static QStringList executableCandidates();

    static void setOptionsForTesting(const Options& options);
    /// Back to the state at start (no fallback, port 8090, no process).
    static void resetForTesting();
};

/// Tells overlapping callers of ensureServerRunning the outcome of the one
/// search in flight.
class BackendCheckEvents : public QObject {
    Q_OBJECT
public:
    static BackendCheckEvents* instance();

signals:
    void checkFinished(bool localBackendAnswers);
};
