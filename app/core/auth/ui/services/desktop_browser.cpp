#include "app/core/auth/ui/services/desktop_browser.hpp"

#include <QApplication>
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

/// The system's opener for one address, its output discarded.
void prepareOpener(QProcess& process, const QString& address) {
    process.setProgram(QStringLiteral("xdg-open"));
    process.setArguments({address});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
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
    auto* process = new QProcess();
    prepareOpener(*process, address);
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
