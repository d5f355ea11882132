/*
 * Finds the folders the app works with, from environment variables, Qt's standard locations and
 * the running process. The lookups that can fail answer with an empty string instead of throwing,
 * so callers must test for it.
 */
#include "app/core/platform/app_paths.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppPaths {

namespace {

QString envDir(const char* name) {
    // A variable holding only spaces counts as unset, and the next one is tried.
    return qEnvironmentVariable(name).trimmed();
}

} // namespace

QString localAppDataRoot() {
    if (QString dir = envDir("LOCALAPPDATA"); !dir.isEmpty()) {
        return dir;
    }
    if (QString dir = envDir("XDG_DATA_HOME"); !dir.isEmpty()) {
        return dir;
    }
    if (QString home = envDir("HOME"); !home.isEmpty()) {
        return home + QStringLiteral("/.local/share");
    }
    return {};
}

QString veltmarkDataDir(bool create) {
    QString root = localAppDataRoot();
    if (root.isEmpty()) {
        root = QDir::currentPath();
    }
    const QString dir = QDir(root).filePath(QStringLiteral("Veltmark"));
    if (create) {
        QDir().mkpath(dir);
    }
    return dir;
}

QString documentsDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) {
        return {};
    }
    if (!QDir().mkpath(dir)) {
        return {};
    }
    return dir;
}

QString executableDir() {
    // applicationDirPath() needs an application object; before one exists, the /proc link to the
    // running program is followed instead.
    if (QCoreApplication::instance() != nullptr) {
        const QString dir = QCoreApplication::applicationDirPath();
        if (!dir.isEmpty()) {
            return dir;
        }
    }
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}

} // namespace AppPaths
