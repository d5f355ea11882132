#include "app/core/platform/secret_store.hpp"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace SecretStore {

namespace {

const QString kService = QStringLiteral("Veltmark");
constexpr std::chrono::seconds kJobLimit{10};

std::chrono::milliseconds& testLimit() {
    static std::chrono::milliseconds limit{0};
    return limit;
}

/// Runs a started job to its end. A job that outlives the limit is left to
/// delete itself whenever it finishes; the caller treats it as a failure.
QCoro::Task<bool> finish(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->start();
    const std::chrono::milliseconds limit = testLimit() > std::chrono::milliseconds::zero() ? testLimit() : kJobLimit;
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, limit);
    if (!done.has_value()) {
        job->setAutoDelete(true);
        co_return false;
    }
    co_return true;
}

Backend*& standIn() {
    static Backend* backend = nullptr;
    return backend;
}

} // namespace

void setBackendForTesting(Backend* backend) {
    standIn() = backend;
}

void setCallLimitForTesting(std::chrono::milliseconds limit) {
    testLimit() = limit;
}

QCoro::Task<ReadResult> read(QString key) {
    if (Backend* backend = standIn()) {
        co_return co_await backend->read(std::move(key));
    }
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    job->setInsecureFallback(false);
    if (!co_await finish(job)) {
        co_return ReadResult{};
    }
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
    if (!co_await finish(job)) {
        co_return false;
    }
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
    if (co_await finish(job)) {
        job->deleteLater();
    }
}

} // namespace SecretStore
