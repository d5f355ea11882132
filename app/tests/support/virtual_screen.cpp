/*
 * Gives a test process its own Xvfb display, or Qt's offscreen platform when none can be had. The
 * constructor learns the display number through a pipe and sets the environment Qt reads, so it
 * must run before QApplication is made.
 */
#include "app/tests/support/virtual_screen.hpp"

#include "app/tests/support/event_wait.hpp"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStyleFactory>

#include <unistd.h>

VirtualScreen::VirtualScreen() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    int fds[2];
    if (xvfb.isEmpty() || ::pipe(fds) != 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    // Xvfb names the display it found free on the descriptor given.
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(xvfb);
    m_process->setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
    // Runs in the child before Xvfb starts, leaving the pipe's read end to the parent alone.
    m_process->setChildProcessModifier([fd = fds[0]] { ::close(fd); });
    // The parent's write end is closed only after the child has inherited it; then the read below
    // ends if Xvfb exits without a number.
    m_process->start();
    ::close(fds[1]);
    QByteArray number;
    char c = 0;
    // Reads up to the newline, byte by byte: "99" gives the display ":99".
    while (m_process->waitForStarted(kEventWaitMs) && ::read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(fds[0]);
    // m_display stays empty here, so running() is false, while the destructor still ends any
    // process.
    if (number.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", m_display.toUtf8());
}

VirtualScreen::~VirtualScreen() {
    if (m_process) {
        m_process->terminate();
        m_process->waitForFinished(5000);
    }
}

QString VirtualScreen::screenshotDir() {
    if (const QString dir = qEnvironmentVariable("VELTMARK_SCREENSHOT_DIR"); !dir.isEmpty()) {
        return dir;
    }
    if (const QString source = qEnvironmentVariable("VELTMARK_SOURCE_DIR"); !source.isEmpty()) {
        return QDir(source).filePath(QStringLiteral("docs/screenshots"));
    }
    return {};
}

int runOnVirtualScreen(int argc, char* argv[], const std::function<int()>& body) {
    // Declared before the application, so it is destroyed after it and the X server outlives its
    // client.
    VirtualScreen screen;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return body();
}
