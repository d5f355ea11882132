#include "app/core/platform/secret_store.hpp"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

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

} // namespace

void setBackendForTesting(Backend* backend) {
    standIn() = backend;
}

QCoro::Task<ReadResult> read(QString key) {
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

QCoro::Task<bool> write(QString key, QByteArray data) {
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
