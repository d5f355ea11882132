#pragma once

// A CUPS scheduler of the test's own: its configuration, spool and logs in
// a temporary folder, listening on a loopback port, with one raw queue that
// sends its jobs to a TCP address, and one queue that refuses jobs
// (`kRefusingQueue`). CUPS_SERVER points the process's print client at it.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateCups {
public:
    static inline const QString kRefusingQueue = QStringLiteral("Refusing");

    /// Starts the scheduler with the raw queue `queue` on
    /// socket://127.0.0.1:<sinkPort>.
    PrivateCups(const QString& queue, quint16 sinkPort);
    ~PrivateCups();

    /// Empty when it runs; else what went wrong.
    const QString& failure() const { return m_failure; }
    quint16 port() const { return m_port; }
    /// The scheduler's error log, for failure messages.
    QString log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_failure;
};
