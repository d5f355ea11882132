/*
 * Redirects the process to a temporary folder through environment variables and the working
 * directory, then writes or removes the port files there. Both settings belong to the whole
 * process, so a TestHome has to exist before the code under test reads them.
 */
#include "app/tests/support/test_home.hpp"

#include <QDir>
#include <QFile>

TestHome::TestHome(bool keepSessionBus) {
    Q_ASSERT(m_dir.isValid());
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("appdata"));
    root.mkpath(QStringLiteral("config"));
    root.mkpath(QStringLiteral("work"));
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("LOCALAPPDATA", appData().toUtf8());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("VELTMARK_CLOUD_API_URL");
    if (!keepSessionBus) {
        // Without the bus address and the display, a client has neither the given bus nor an X
        // display to find one through.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
    }
    QDir::setCurrent(workDir());
}

QString TestHome::appData() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("appdata"));
}

QString TestHome::veltmarkDir() const {
    const QString dir = QDir(appData()).filePath(QStringLiteral("Veltmark"));
    QDir().mkpath(dir);
    return dir;
}

QString TestHome::workDir() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("work"));
}

void TestHome::writeActivePort(int port) const {
    QFile file(QDir(veltmarkDir()).filePath(QStringLiteral("active_port")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QByteArray::number(port));
    }
}

// The port can be left in two places, LOCALAPPDATA/Veltmark and the working directory; a file
// already absent is no error.
void TestHome::removePortFiles() const {
    QFile::remove(QDir(veltmarkDir()).filePath(QStringLiteral("active_port")));
    QFile::remove(QDir(workDir()).filePath(QStringLiteral(".port")));
}
