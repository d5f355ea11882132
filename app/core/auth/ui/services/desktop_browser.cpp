#include "app/core/auth/ui/services/desktop_browser.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroProcess>

#include <chrono>

namespace {

// An opener that has not finished by then is left to run on its own.
constexpr std::chrono::milliseconds kOpenerLimit{15000};

} // namespace

namespace DesktopBrowser {

bool isWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

namespace {

/// The system's opener for one address or file, its output discarded.
void prepareOpener(QProcess& process, const QString& address) {
    process.setProgram(QStringLiteral("xdg-open"));
    process.setArguments({address});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

/// Runs the opener for one checked argument and waits for its end: false
/// when it could not start or failed; one still running after the limit is
/// left to finish on its own and counts as opened.
QCoro::Task<bool> runOpener(QString argument) {
    auto* process = new QProcess();
    prepareOpener(*process, argument);
    process->start();
    if (!co_await qCoro(process).waitForStarted()) {
        process->deleteLater();
        co_return false;
    }
    if (!co_await qCoro(process).waitForFinished(kOpenerLimit)) {
        // Still running: it is left to finish on its own and then removed.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return ok;
}

} // namespace

bool launch(const QString& address) {
    if (!isWebAddress(address)) {
        return false;
    }
    QProcess process;
    prepareOpener(process, address);
    return process.startDetached();
}

QCoro::Task<bool> open(QString address) {
    if (!isWebAddress(address)) {
        co_return false;
    }
    co_return co_await runOpener(std::move(address));
}

QCoro::Task<bool> openFile(QString path) {
    // An absolute path begins with "/", so the opener never reads it as an option.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isAbsolute() || !path.startsWith(QLatin1Char('/')) || !file.isFile()) {
        co_return false;
    }
    co_return co_await runOpener(std::move(path));
}

QCoro::Task<void> bringAppToForeground() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        co_return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && window->windowType() == Qt::Window) {
            if (window->isMinimized()) {
                window->showNormal();
            }
            window->raise();
            window->activateWindow();
        }
    }
    co_return;
}

} // namespace DesktopBrowser
