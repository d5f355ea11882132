/*
 * Makes the ids that go with a write: a new random request id each time and a device id that is
 * kept in a file. create() joins the two, and an ApiError from the device id passes on to its
 * caller.
 */
#include "app/core/backend/request_identity.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/core/platform/app_paths.hpp"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace api {

QString randomHex() {
    QString out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        const auto byte = static_cast<unsigned>(QRandomGenerator::system()->bounded(256));
        // Padding to two digits keeps the length at 32: 10 becomes "0a", not "a".
        out += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString newRequestId() {
    return QStringLiteral("req-") + randomHex();
}

QString deviceIdFilePath() {
    const QString documents = AppPaths::documentsDir();
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("veltmark_device_id"));
}

QCoro::Task<QString> localDeviceId() {
    const QString path = deviceIdFilePath();
    if (path.isEmpty()) {
        throw ApiError(QStringLiteral("Could not find the Documents folder for the device id."));
    }
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            throw ApiError(QStringLiteral("Could not read the device id file."));
        }
        // Trimming drops a line end around the stored id; a blank file falls through and gets a
        // new id.
        const QString id = QString::fromUtf8(existing.readAll()).trimmed();
        if (!id.isEmpty()) {
            co_return id;
        }
    }
    const QString id = QStringLiteral("device-") + randomHex();
    // QSaveFile replaces the target only on commit(), so a failed write leaves the former file as
    // it was. The id is returned only once it is saved.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(id.toUtf8()) < 0 || !file.commit()) {
        throw ApiError(QStringLiteral("Could not save the device id file."));
    }
    co_return id;
}

} // namespace api

QCoro::Task<RequestIdentity> RequestIdentity::create() {
    RequestIdentity identity;
    identity.requestId = api::newRequestId();
    identity.deviceId = co_await api::localDeviceId();
    co_return identity;
}
