#include "app/shared/utils/testing/private_cups.hpp"

#include "app/shared/utils/testing/byte_sink.hpp"
#include "app/tests/support/event_wait.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

namespace {

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

PrivateCups::PrivateCups(const QString& queue, quint16 sinkPort) {
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (cupsd.isEmpty()) {
        m_failure = QStringLiteral("cupsd is not installed (package cups)");
        return;
    }
    const QDir dir(m_dir.path());
    // The scheduler runs its backend as another user when started as root.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const char* sub : {"spool", "tmp", "cache", "state", "log"}) {
        dir.mkpath(QString::fromLatin1(sub));
    }
    m_port = closedLoopbackPort();
    const QString root = dir.path();
    const bool written =
        writeText(dir.filePath(QStringLiteral("cupsd.conf")),
                  QStringLiteral("Listen 127.0.0.1:%1\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                 "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
                      .arg(m_port)) &&
        writeText(dir.filePath(QStringLiteral("cups-files.conf")),
                  QStringLiteral("ServerRoot %1\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                 "RequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                                 "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                                 "FileDevice No\n")
                      .arg(root)) &&
        writeText(dir.filePath(QStringLiteral("printers.conf")),
                  QStringLiteral("<Printer %1>\nDeviceURI socket://127.0.0.1:%2\nState Idle\nAccepting Yes\n</Printer>\n"
                                 "<Printer %3>\nDeviceURI socket://127.0.0.1:%2\nState Idle\nAccepting No\n</Printer>\n")
                      .arg(queue)
                      .arg(sinkPort)
                      .arg(kRefusingQueue));
    if (!written) {
        m_failure = QStringLiteral("could not write the scheduler's configuration");
        return;
    }
    m_process.setProgram(cupsd);
    m_process.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), dir.filePath(QStringLiteral("cupsd.conf")),
                            QStringLiteral("-s"), dir.filePath(QStringLiteral("cups-files.conf"))});
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start();
    if (!m_process.waitForStarted(kEventWaitMs)) {
        m_failure = QStringLiteral("cupsd did not start: ") + m_process.errorString();
        return;
    }
    // Ready once it accepts connections on its port.
    const QDeadlineTimer deadline(kEventWaitMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (probe.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            qputenv("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(m_port).toLatin1());
            return;
        }
        if (m_process.state() != QProcess::Running) {
            break;
        }
        QThread::msleep(100);
    }
    m_failure = QStringLiteral("cupsd did not listen on its port: ") + log();
}

PrivateCups::~PrivateCups() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString PrivateCups::log() const {
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("log/error_log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
