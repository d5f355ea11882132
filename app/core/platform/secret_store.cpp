#include "app/core/platform/secret_store.hpp"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace SecretStore {

namespace {

const QString kService = QStringLiteral("Veltmark");

/// Runs a started job to its end, however long that takes: the keyring may
/// be showing the person a prompt (a password for a new keyring, an unlock),
/// and only the person decides when that is answered.
QCoro::Task<void> finish(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

Backend*& standIn() {
    static Backend* backend = nullptr;
    return backend;
}

/// Whether the default keyring of the desktop's Secret Service exists and
/// is locked. After a call that gave nothing, a locked keyring means the
/// person dismissed its unlock prompt: the keyring is there, the person
/// refused. No service, no default keyring or any error: not locked.
QCoro::Task<bool> defaultKeyringLocked() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask));
    if (!watcher->isFinished()) {
        co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    watcher->deleteLater();
    co_return !reply.isError() && reply.value().variant().toBool();
}

QCoro::Task<bool> locked() {
    bool isLocked = false;
    if (Backend* backend = standIn()) {
        isLocked = co_await backend->locked();
    } else {
        isLocked = co_await defaultKeyringLocked();
    }
    co_return isLocked;
}

} // namespace

// The keyring's own calls, before the lock is looked at.
QCoro::Task<ReadResult> readEntry(QString key);
QCoro::Task<bool> writeEntry(QString key, QByteArray data);

void setBackendForTesting(Backend* backend) {
    standIn() = backend;
}

// Each co_await is a statement of its own (the compiler mishandles one inside
// a condition).
QCoro::Task<ReadResult> read(QString key) {
    ReadResult result = co_await readEntry(std::move(key));
    if (result.status == ReadStatus::Found) {
        co_return result;
    }
    const bool isLocked = co_await locked();
    if (isLocked) {
        result = {ReadStatus::Refused, {}};
    }
    co_return result;
}

QCoro::Task<WriteStatus> write(QString key, QByteArray data) {
    const bool written = co_await writeEntry(std::move(key), std::move(data));
    if (written) {
        co_return WriteStatus::Written;
    }
    const bool isLocked = co_await locked();
    co_return isLocked ? WriteStatus::Refused : WriteStatus::Unavailable;
}

QCoro::Task<ReadResult> readEntry(QString key) {
    if (Backend* backend = standIn()) {
        co_return co_await backend->read(std::move(key));
    }
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    job->setInsecureFallback(false);
    co_await finish(job);
    ReadResult result;
    switch (job->error()) {
    case QKeychain::NoError:
        result = {ReadStatus::Found, job->binaryData()};
        break;
    case QKeychain::EntryNotFound:
        result.status = ReadStatus::NotFound;
        break;
    default:
        result.status = ReadStatus::Unavailable;
        break;
    }
    job->deleteLater();
    co_return result;
}

QCoro::Task<bool> writeEntry(QString key, QByteArray data) {
    if (Backend* backend = standIn()) {
        co_return co_await backend->write(std::move(key), std::move(data));
    }
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setBinaryData(data);
    co_await finish(job);
    const bool ok = job->error() == QKeychain::NoError;
    job->deleteLater();
    co_return ok;
}

QCoro::Task<void> remove(QString key) {
    if (Backend* backend = standIn()) {
        co_await backend->remove(std::move(key));
        co_return;
    }
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    job->setInsecureFallback(false);
    co_await finish(job);
    job->deleteLater();
}

} // namespace SecretStore
