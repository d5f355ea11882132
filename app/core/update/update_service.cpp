/*
 * Finds out whether a newer version is published and, on request, downloads its installer, checks
 * it and hands over to a separate updater program. check() asks the version endpoint and then the
 * version file, both through fetchFromUrl() and fromJson(); a source that fails is passed over,
 * and with none left the answer is "up to date". downloadAndApplyUpdate() throws on failure
 * instead, and its order matters: download, signature check, search for the updater, stopping the
 * server, starting the updater, exit. What it downloads lives in a private folder, removed when
 * the download or the check fails or no updater is found.
 */
#include "app/core/update/update_service.hpp"

#include "app/core/auth/ui/services/desktop_browser.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/http_transport.hpp"
#include "app/core/platform/app_paths.hpp"
#include "app/core/platform/app_settings.hpp"
#include "app/core/update/installer_download.hpp"
#include "updater/verify/update_verify.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#ifndef VELTMARK_APP_VERSION
// Used only when the build does not define the version itself.
#define VELTMARK_APP_VERSION "1.5.7"
#endif

const QString UpdateService::kBuiltInVersion = QStringLiteral(VELTMARK_APP_VERSION);

namespace {

const QString kDefaultNotes = QStringLiteral("General improvements and performance enhancements.");
const QString kBullet = QStringLiteral("• ");
const QString kInstallerName = QStringLiteral("Veltmark_Update");
const QString kUpdaterName = QStringLiteral("Veltmark_Updater");
const QString kUpdaterAltName = QStringLiteral("VeltmarkUpdater");

// The paths added later begin with a slash, so every slash at the end goes. A base made up only of
// slashes and spaces becomes empty, which counts as not set.
QString trimmedBase(QString address) {
    address = address.trimmed();
    while (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    return address;
}

/// The address with its cache breaker `t` set to now in milliseconds.
QUrl withCacheBreaker(const QString& address) {
    QUrl url(address);
    QUrlQuery query(url);
    // addQueryItem() appends, so an address that already has a t would end up with two. Other
    // items stay: v=1.6.0&t=5 keeps its v and gets a new t.
    query.removeAllQueryItems(QStringLiteral("t"));
    query.addQueryItem(QStringLiteral("t"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    url.setQuery(query);
    return url;
}

/// The value of the first key present (not null), or none. A value that is
/// not a text fails.
std::optional<QString> firstText(const QJsonObject& json, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        if (!value.isString()) {
            throw std::runtime_error(std::string("\"") + key + "\" is not a text");
        }
        // An empty text counts as present: it ends the search, and the caller's value_or() does
        // not step in.
        return value.toString().trimmed();
    }
    return std::nullopt;
}

// Tries the two notes fields, then the changelog, then a fixed sentence. Unlike firstText(), it
// passes over a value of the wrong type, so odd notes do not make the whole answer fail.
QString readNotes(const QJsonObject& json) {
    for (const char* key : {"releaseNotes", "release_notes"}) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty()) {
            return value.toString().trimmed();
        }
    }
    const QJsonValue changelog = json.value(QLatin1String("changelog"));
    if (changelog.isArray()) {
        QStringList items;
        for (const QJsonValue& item : changelog.toArray()) {
            items.append(item.isString() ? item.toString() : item.toVariant().toString());
        }
        // The first item gets its bullet later, in fromJson(): the items A and B become "A", a
        // line end and "• B" here. An empty array gives an empty text, which parseChangelog()
        // later turns into no lines.
        return items.join(QStringLiteral("\n• "));
    }
    if (changelog.isString() && !changelog.toString().trimmed().isEmpty()) {
        return changelog.toString().trimmed();
    }
    return kDefaultNotes;
}

// Reads "v1.6.0" as 1, 6, 0. A part that is empty or too large for the number type counts as 0, so
// the list is never empty.
QList<qint64> versionParts(const QString& version) {
    QString cleaned = version;
    cleaned.remove(QRegularExpression(QStringLiteral("[^0-9.]")));
    QList<qint64> parts;
    for (const QString& part : cleaned.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 number = part.toLongLong(&ok);
        parts.append(ok ? number : 0);
    }
    return parts;
}

void defaultExit() {
    // _exit() skips destructors and exit handlers, so the stdio buffers have to be flushed by hand
    // or their content is lost.
    std::fflush(nullptr);
    // At once, so the updater's wait for this process ends.
    ::_exit(0);
}

/// A folder only this user may enter, made anew under the temporary folder.
QString makePrivateFolder() {
    QByteArray pattern = QDir(QDir::tempPath()).filePath(QStringLiteral("veltmark-update-XXXXXX")).toLocal8Bit();
    // mkdtemp() creates the folder with access for its owner alone and writes the name it chose
    // over the X marks, which is why the pattern is a changeable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("Could not create a private folder for the download.");
    }
    return QString::fromLocal8Bit(pattern);
}

} // namespace

UpdateService UpdateService::fromSettings() {
    Options options;
    options.versionApiBase = trimmedBase(AppSettings::value("VELTMARK_UPDATE_API_URL", QStringLiteral("update/api_url")));
    options.downloadSiteBase =
        trimmedBase(AppSettings::value("VELTMARK_DOWNLOAD_SITE_URL", QStringLiteral("update/download_site_url")));
    return UpdateService(std::move(options));
}

UpdateService::UpdateService(Options options)
    : m_options(std::move(options)) {
    // Trimmed here as well, because options may be passed in directly and not through
    // fromSettings().
    m_options.versionApiBase = trimmedBase(m_options.versionApiBase);
    m_options.downloadSiteBase = trimmedBase(m_options.downloadSiteBase);
    // From here on exitApp is always set, so the hand-over can call it without a test.
    if (!m_options.exitApp) {
        m_options.exitApp = defaultExit;
    }
}

// Without a base the address is empty and not a bare "/api/version"; the two functions below keep
// to the same rule.
QString UpdateService::versionEndpoint() const {
    return m_options.versionApiBase.isEmpty() ? QString() : m_options.versionApiBase + QStringLiteral("/api/version");
}

QString UpdateService::versionFile() const {
    return m_options.downloadSiteBase.isEmpty() ? QString() : m_options.downloadSiteBase + QStringLiteral("/version.json");
}

QString UpdateService::defaultDownloadUrl() const {
    return m_options.downloadSiteBase.isEmpty()
        ? QString()
        : m_options.downloadSiteBase + QStringLiteral("/download/Veltmark_Installer.exe");
}

// The first source with a usable answer decides, even when it reports nothing new; the version
// file is asked only if the endpoint gave no such answer. A caller cannot tell "no source
// answered" from "no update".
QCoro::Task<AppUpdateInfo> UpdateService::check() const {
    if (auto info = co_await fetchFromUrl(versionEndpoint())) {
        co_return *info;
    }
    if (auto info = co_await fetchFromUrl(versionFile())) {
        co_return *info;
    }
    co_return upToDate(m_options.currentVersion);
}

QCoro::Task<std::optional<AppUpdateInfo>> UpdateService::fetchFromUrl(QString address) const {
    if (!DesktopBrowser::isWebAddress(address)) {
        co_return std::nullopt;
    }
    api::HttpRequest request;
    request.url = withCacheBreaker(address);
    request.headers = {{"accept", "application/json"}, {"cache-control", "no-cache, no-store"}};
    request.connectLimit = m_options.checkLimit;
    request.answerLimit = m_options.checkLimit;
    try {
        const api::HttpAnswer answer = co_await api::sendHttp(request);
        if (answer.status < 200 || answer.status > 299) {
            co_return std::nullopt;
        }
        // Decoded here so that an answer that is not valid UTF-8 is refused and not read with
        // replacement characters in it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(answer.body);
        if (decoder.hasError() || text.trimmed().isEmpty()) {
            co_return std::nullopt;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject()) {
            co_return std::nullopt;
        }
        // fromJson() throws when a field has the wrong type. The catch below makes that the same
        // as no answer, so check() moves on to the next source.
        co_return fromJson(doc.object());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

AppUpdateInfo UpdateService::fromJson(const QJsonObject& json) const {
    // A missing version becomes an empty text, which isNewerVersion() never takes as newer;
    // latestVersion then repeats the current one.
    const QString published = firstText(json, {"version"}).value_or(QString());
    const QString download =
        firstText(json, {"downloadUrl", "download_url", "installerUrl"}).value_or(defaultDownloadUrl());
    const QString notes = readNotes(json);
    const QJsonValue mandatory = json.value(QLatin1String("mandatory"));
    // Missing and null both mean not mandatory, but a text such as "yes" is refused, since
    // toBool() would quietly read it as false.
    if (!mandatory.isUndefined() && !mandatory.isNull() && !mandatory.isBool()) {
        throw std::runtime_error("\"mandatory\" is not a yes/no value");
    }

    AppUpdateInfo info;
    info.updateAvailable = isNewerVersion(published);
    info.currentVersion = m_options.currentVersion;
    info.latestVersion = published.isEmpty() ? m_options.currentVersion : published;
    info.downloadUrl = download;
    info.releaseNotes = notes.startsWith(kBullet) ? notes : kBullet + notes;
    info.mandatory = mandatory.toBool(false);
    return info;
}

AppUpdateInfo UpdateService::upToDate(const QString& version) const {
    AppUpdateInfo info;
    info.currentVersion = version;
    info.latestVersion = version;
    return info;
}

// Compares part by part as numbers, and the first difference decides: 1.10.0 is newer than 1.9.9.
// A missing part counts as 0, so 1.6 and 1.6.0 are equal and neither is newer.
bool UpdateService::isNewerVersion(const QString& published) const {
    if (published.isEmpty()) {
        return false;
    }
    const QList<qint64> theirs = versionParts(published);
    const QList<qint64> ours = versionParts(m_options.currentVersion);
    for (qsizetype i = 0; i < std::max(theirs.size(), ours.size()); ++i) {
        const qint64 a = theirs.value(i, 0);
        const qint64 b = ours.value(i, 0);
        if (a != b) {
            return a > b;
        }
    }
    return false;
}

// The first name that is an executable file wins. A file without the right to run counts as
// absent, and the update then falls back to the download page.
QString UpdateService::findUpdater() const {
    const QString dir = m_options.executableDir.isEmpty() ? AppPaths::executableDir() : m_options.executableDir;
    if (dir.isEmpty()) {
        return {};
    }
    for (const QString& name : {kUpdaterName, kUpdaterAltName}) {
        const QFileInfo candidate(QDir(dir).filePath(name));
        if (candidate.isFile() && candidate.isExecutable()) {
            return candidate.absoluteFilePath();
        }
    }
    return {};
}

// With the default exit a successful hand-over does not return, because the process ends inside
// it. A normal return then means the download page was opened instead; failures arrive as
// exceptions.
QCoro::Task<void> UpdateService::downloadAndApplyUpdate(QString address, std::function<void(double)> progress) const {
    if (!DesktopBrowser::isWebAddress(address)) {
        throw std::runtime_error("The download address is not an http or https address.");
    }
    const QString folder = makePrivateFolder();
    const QString installer = QDir(folder).filePath(kInstallerName);
    const auto discard = [folder] { QDir(folder).removeRecursively(); };

    QUrl signatureUrl(address);
    // Added to the path and not to the end of the address, where it would land in the query:
    // Veltmark_Installer.exe?v=1.6.0 becomes Veltmark_Installer.exe.sig?v=1.6.0.
    signatureUrl.setPath(signatureUrl.path() + QStringLiteral(".sig"));
    // The requests are named, not built inside the co_await: g++ 12 destroys
    // such temporaries twice.
    const update_download::DownloadRequest installerRequest{.url = withCacheBreaker(address),
                                                            .path = installer,
                                                            .connectLimit = m_options.downloadConnectLimit,
                                                            .maxBytes = std::nullopt,
                                                            .progress = progress,
                                                            .assumedBytes = kAssumedInstallerBytes};
    // Stored where signaturePathFor() places it, so that verifyFile(), which is given only the
    // installer's path, can find it. It has no progress callback, so the fraction shown stays that
    // of the installer.
    const update_download::DownloadRequest signatureRequest{
        .url = withCacheBreaker(signatureUrl.toString()),
        .path = QString::fromStdString(veltmark::update::signaturePathFor(installer.toStdString()).string()),
        .connectLimit = m_options.downloadConnectLimit,
        .maxBytes = 4096};
    try {
        co_await update_download::downloadToFile(installerRequest);
        co_await update_download::downloadToFile(signatureRequest);
    } catch (...) {
        // Also clears an installer that arrived whole when only its signature failed; the error
        // then goes on to the caller unchanged.
        discard();
        throw;
    }

    // Nothing changes before the installer has passed its check.
    const veltmark::update::VerifyResult verified =
        m_options.trustedKey ? veltmark::update::verifyFile(installer.toStdString(), *m_options.trustedKey)
                             : veltmark::update::verifyFile(installer.toStdString());
    // The reason becomes part of the message, so the person sees why the check failed.
    if (!verified) {
        discard();
        throw std::runtime_error("The downloaded installer failed its signature check (" + verified.reason + ").");
    }

    // The updater runs the installer itself once it has checked it again.
    QFile::setPermissions(installer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Without an updater the back end keeps running and the person installs
    // by hand from the download page.
    const QString updater = findUpdater();
    if (updater.isEmpty()) {
        discard();
        co_await openDownloadUrl(address);
        co_return;
    }

    // Comes after the last branch that keeps the app running, which still needs the server.
    BackendProcessManager::stopServer();

    // Running from a copy leaves the updater's installed file unused, so the installer can replace
    // it. If the copy fails, the installed one is started.
    QString program = updater;
    const QString copy = QDir(folder).filePath(kUpdaterName);
    if (QFile::copy(updater, copy)) {
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        program = copy;
    }

    const QString appExecutable = m_options.executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                     : m_options.executablePath;
    const QString appDir = QFileInfo(appExecutable).absolutePath();
    // The process id lets the updater wait for this app to end before it goes on. Its working
    // folder is the private one, so a relative path given here would be looked up there.
    const QStringList arguments{
        QStringLiteral("-pid=") + QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("-installer=") + installer,
        QStringLiteral("-target-exe=") + appExecutable,
        QStringLiteral("-target-dir=") + appDir,
    };
    // A detached process outlives the app, which is needed because the app exits next.
    if (!QProcess::startDetached(program, arguments, folder)) {
        throw std::runtime_error("Could not start the updater.");
    }
    // Last of all, since nothing after the default exit would run. An exitApp set in the options
    // may return, and the task then ends normally.
    m_options.exitApp();
}

QCoro::Task<void> UpdateService::openDownloadUrl(QString address) {
    if (address.isEmpty()) {
        co_return;
    }
    co_await DesktopBrowser::open(address);
}

// Undoes the bullets that readNotes() and fromJson() put in and accepts "-" and "*" as marks too:
// "• A", an empty line and "- B" give A and B. Lines with nothing but a mark are dropped.
QStringList parseChangelog(const QString& notes) {
    QStringList lines;
    if (notes.trimmed().isEmpty()) {
        return lines;
    }
    // Static, so the pattern is built once and not on every call.
    static const QRegularExpression leadingMark(QStringLiteral("^[•\\-*]\\s*"));
    for (QString line : notes.split(QLatin1Char('\n'))) {
        line.remove(leadingMark);
        line = line.trimmed();
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}
