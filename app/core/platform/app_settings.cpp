/*
 * Looks up settings, letting a non-blank environment variable win over the ini file. Each call
 * reads both sources anew, and cloudApiBaseUrl() builds on the general lookup.
 */
#include "app/core/platform/app_settings.hpp"

#include "app/core/platform/app_paths.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace AppSettings {

QString settingsFilePath() {
    return QDir(AppPaths::executableDir()).filePath(QStringLiteral("veltmark.ini"));
}

QString value(const char* environmentVariable, const QString& fileKey) {
    if (QString fromEnv = qEnvironmentVariable(environmentVariable).trimmed(); !fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QString path = settingsFilePath();
    if (!QFileInfo::exists(path)) {
        return {};
    }
    const QSettings file(path, QSettings::IniFormat);
    return file.value(fileKey).toString().trimmed();
}

QString cloudApiBaseUrl() {
    QString url = value("VELTMARK_CLOUD_API_URL", QStringLiteral("api/cloud_api_url"));
    // Drops every closing slash, so "/api//" becomes "/api" and a path can be added with one
    // slash.
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

} // namespace AppSettings
