#pragma once

// Small secrets kept in the user's keyring (the Secret Service on Linux,
// through QtKeychain). Every call waits for the keyring's answer with no time
// limit of its own: the keyring may be asking the person (to choose a
// password for a new keyring, to unlock it), and that takes as long as the
// person takes. A keyring that does not answer at all is given up by the
// keyring library's own limit on each call.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace SecretStore {

/// `Refused`: the keyring is there but stayed locked (the person dismissed
/// its unlock prompt), so it gave nothing.
enum class ReadStatus { Found, NotFound, Refused, Unavailable };

enum class WriteStatus { Written, Refused, Unavailable };

struct ReadResult {
    ReadStatus status = ReadStatus::Unavailable;
    QByteArray data;
};

/// The secret stored under `key` by this app.
QCoro::Task<ReadResult> read(QString key);

/// Stores `data` under `key`: `Refused` when the keyring is there but stayed
/// locked, `Unavailable` when it is missing or failed.
QCoro::Task<WriteStatus> write(QString key, QByteArray data);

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
    /// Whether the keyring is there and locked (asked after a call that
    /// gave nothing); a stand-in without a lock is never locked.
    virtual QCoro::Task<bool> locked() { co_return false; }
};

/// Puts `backend` in place of the keyring; nullptr gives the keyring back.
/// The caller keeps ownership.
void setBackendForTesting(Backend* backend);

} // namespace SecretStore
