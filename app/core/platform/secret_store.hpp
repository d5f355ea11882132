#pragma once

// Small secrets kept in the user's keyring (the Secret Service on Linux,
// through QtKeychain). Every call gives up after a few seconds, so a keyring
// that waits for an answer nobody can give never holds the app up.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace SecretStore {

enum class ReadStatus { Found, NotFound, Unavailable };

struct ReadResult {
    ReadStatus status = ReadStatus::Unavailable;
    QByteArray data;
};

/// The secret stored under `key` by this app.
QCoro::Task<ReadResult> read(QString key);

/// Stores `data` under `key`; false when the keyring refused or is missing.
QCoro::Task<bool> write(QString key, QByteArray data);

/// Removes the secret under `key`; errors are ignored.
QCoro::Task<void> remove(QString key);

/// What stands behind the three calls above. The app uses the user's
/// keyring; tests put a stand-in of their own in place.
class Backend {
public:
    virtual ~Backend() = default;
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QByteArray data) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

/// Puts `backend` in place of the keyring; nullptr gives the keyring back.
/// The caller keeps ownership.
void setBackendForTesting(Backend* backend);

/// How long a keyring call may take before it counts as failed, for tests
/// that are not about that limit; zero gives the app's own back.
void setCallLimitForTesting(std::chrono::milliseconds limit);

} // namespace SecretStore
