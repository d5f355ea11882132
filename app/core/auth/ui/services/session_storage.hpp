#pragma once

// Keeps the user signed in across runs: the session token and the chosen
// business in `session.json` in the app's data folder (readable by its owner
// only). The token is never written in clear: it is stored masked by a
// random key of the same length that lives in the user's keyring. Without a
// keyring, or when the person refuses to unlock it, the session is kept for
// this run only, and `events()` says so once; the keyring is then left alone
// for the rest of the run. The keyring is
// waited for as long as it takes: it may be asking the person.

#include "app/core/auth/ui/models/auth_models.hpp"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

/// Tells the UI that sessions cannot be remembered on this computer.
class SessionStorageEvents : public QObject {
    Q_OBJECT
signals:
    /// Emitted once per run, at the first save that found no keyring.
    void sessionKeptForThisRunOnly();
};

class SessionStorage {
public:
    SessionStorage() = delete;

    /// Writes the file anew with the protected token, the business and the
    /// time of the save; never fails. A session equal to the one last saved
    /// (or read) is not written again, and once the keyring refused a write
    /// it is not asked again in this run: the session is kept in memory.
    static QCoro::Task<void> saveSession(QString token, AuthBusiness business);
    /// The saved session, or none when the file is missing, empty, malformed
    /// or incomplete, or when the keyring does not give the key of its token
    /// (a keyring that refused counts as this run's refusal); never fails.
    /// Waits as long as the keyring takes, a prompt of its own included.
    static QCoro::Task<std::optional<SavedSession>> loadSession();
    /// Deletes the file and its keyring entry; never fails.
    static QCoro::Task<void> clearSession();
    /// `session.json` in the folder Veltmark, which is created when missing.
    static QString resolveSessionFile();

    /// True once a save found no keyring, or the keyring was refused: the
    /// session lives in memory only.
    static bool keptForThisRunOnly();
    /// True when that is because the person refused to unlock the keyring
    /// (at start or at a save); the saved file is then left as it is.
    static bool keyringRefused();
    static SessionStorageEvents* events();
    /// Forgets the in-memory session and the flag (tests).
    static void resetForTesting();
};
