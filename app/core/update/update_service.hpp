#pragma once

// Whether a newer Veltmark has been published, and the way to it: the
// installer is downloaded into a private temporary folder together with its
// detached signature, checked against the release key, and handed to the
// updater, which checks it again, runs it and starts the app anew. An
// installer that fails the check is never run.

#include "updater/verify/update_verify.hpp"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

/// The result of an update check.
struct AppUpdateInfo {
    bool updateAvailable = false;
    QString currentVersion;
    /// The published version (the built-in one when none was published).
    QString latestVersion;
    /// May be empty.
    QString downloadUrl;
    /// One item a line, each line beginning "• ".
    QString releaseNotes;
    /// The dialog cannot be dismissed by clicking outside it.
    bool mandatory = false;

    bool operator==(const AppUpdateInfo&) const = default;
};

class UpdateService {
public:
    /// The addresses and hooks of one service; `fromSettings()` gives the app's.
    struct Options {
        /// The deployment whose "/api/version" answers; none when empty.
        QString versionApiBase;
        /// The download site (static "/version.json" and the default
        /// installer); none when empty.
        QString downloadSiteBase;
        QString currentVersion = kBuiltInVersion;
        /// Stands in for the folder of the app's executable when not empty.
        QString executableDir;
        /// Stands in for the app's executable when not empty.
        QString executablePath;
        std::chrono::milliseconds checkLimit{8000};
        std::chrono::milliseconds downloadConnectLimit{15000};
        /// Ends the app once the updater runs.
        std::function<void()> exitApp;
        /// The key installers are checked against; the build's key when empty.
        std::optional<veltmark::update::PublicKey> trustedKey;
    };

    static const QString kBuiltInVersion;
    /// Progress is reckoned against this when the answer declares no length.
    static constexpr double kAssumedInstallerBytes = 30000000.0;

    /// The app's service: addresses from VELTMARK_UPDATE_API_URL
    /// (`update/api_url`) and VELTMARK_DOWNLOAD_SITE_URL
    /// (`update/download_site_url`), which have no built-in value.
    static UpdateService fromSettings();
    explicit UpdateService(Options options);

    /// The version endpoint, else the static version file, else no update.
    /// Never fails.
    QCoro::Task<AppUpdateInfo> check() const;
    /// One address's answer; none for any fault. Never fails.
    QCoro::Task<std::optional<AppUpdateInfo>> fetchFromUrl(QString address) const;
    /// Reads a version answer. Throws std::runtime_error for a value of the wrong kind.
    AppUpdateInfo fromJson(const QJsonObject& json) const;
    AppUpdateInfo upToDate(const QString& version) const;
    bool isNewerVersion(const QString& published) const;

    /// Downloads, checks and hands over to the updater; on that path the app
    /// ends and this never returns. Without an updater beside the app the
    /// download address is opened in the browser instead and this returns.
    /// Failures are thrown (std::exception; the dialog shows their text).
    QCoro::Task<void> downloadAndApplyUpdate(QString address, std::function<void(double)> progress) const;
    /// Opens an http or https address in the browser; never fails.
    static QCoro::Task<void> openDownloadUrl(QString address);

    QString versionEndpoint() const;
    QString versionFile() const;
    QString defaultDownloadUrl() const;
    const Options& options() const { return m_options; }

    /// The updater beside the app (Veltmark_Updater, else VeltmarkUpdater);
    /// empty when there is none.
    QString findUpdater() const;

private:
    Options m_options;
};

/// The notes as dialog rows: bullets and blanks removed, empty lines dropped.
QStringList parseChangelog(const QString& notes);
