#pragma once

// Signs a person in through the system's browser: the app listens on a
// loopback port of its own, opens the back end's sign-in page (e-mail code or
// Google) with that port and a random state, and waits for the browser to be
// sent back to "/callback" on its port with the session token, or with a
// Google code that it exchanges through the back end. Only a callback that
// carries the attempt's state counts. The token and the callback address are
// never logged.

#include "app/core/auth/ui/models/auth_models.hpp"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class LoopbackRequest;

enum class BrowserAuthProvider { google, email };

/// A failed sign-in attempt: the message for the person, and a text form
/// that is the message behind the kind's own prefix.
class BrowserAuthError : public std::exception {
public:
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_text.constData(); }

protected:
    BrowserAuthError(QString message, QStringView prefix);

private:
    QString m_message;
    QByteArray m_text;
};

/// Its text form is "Bad state: " and the message.
class BrowserAuthStateError : public BrowserAuthError {
public:
    explicit BrowserAuthStateError(QString message)
        : BrowserAuthError(std::move(message), u"Bad state: ") {}
};

/// No callback came in time; its text form is "TimeoutException: " and the message.
class BrowserAuthTimeout : public BrowserAuthError {
public:
    explicit BrowserAuthTimeout(QString message)
        : BrowserAuthError(std::move(message), u"TimeoutException: ") {}
};

/// The attempt could not begin: there is no back end to sign in with. Its
/// text form is the message alone.
class BrowserAuthUnavailable : public BrowserAuthError {
public:
    explicit BrowserAuthUnavailable(QString message)
        : BrowserAuthError(std::move(message), u"") {}
};

class BrowserAuthService : public QObject {
    Q_OBJECT
public:
    struct Options {
        /// How long an attempt waits for the browser's callback.
        std::chrono::milliseconds timeout{300000};
        /// How long the listener stays open after a callback, so the browser
        /// gets its page.
        std::chrono::milliseconds closeDelay{500};
        /// The listener's port; 0 lets the system choose a free one.
        quint16 listenPort = 0;
    };

    explicit BrowserAuthService(QObject* parent = nullptr);
    ~BrowserAuthService() override;

    void setOptionsForTesting(const Options& options) { m_options = options; }

    /// Runs one sign-in attempt and yields the session token. A running
    /// attempt is ended first (it fails with "Authentication was cancelled.").
    /// Without a back end to sign in with it fails at once
    /// (BrowserAuthUnavailable); an opener that fails changes nothing: the
    /// attempt waits for the callback until its time limit.
    QCoro::Task<QString> authenticate(std::optional<QString> email, AuthMode mode, BrowserAuthProvider provider);
    /// Ends the attempt in progress, if any, and releases its port at once.
    void cancel();

signals:
    /// An attempt listens for the browser's hand-back; `address` is the
    /// sign-in page it opens, which the person may open in any browser.
    void waitingAt(const QString& address);

public:

    /// 24 random bytes in unpadded base64url (32 characters).
    static QString generateRandomState();
    /// The back end's API base address without its final "/api".
    static QString resolveBaseWebUrl();
    /// The sign-in page's address with its query (port, state, mode, email).
    static QString signInAddress(const QString& webBase, BrowserAuthProvider provider, AuthMode mode, quint16 port,
                                 const QString& state, const std::optional<QString>& email);
    /// True when `received` is `expected`, or is the back end's wrapped Google
    /// state (unpadded base64url of a JSON object) whose "state" is `expected`.
    static bool stateMatches(const QString& received, const QString& expected);
    /// The page the browser is shown after its callback. It carries no value
    /// of the request.
    static QByteArray callbackResponseHtml(bool success);

    static const QString kCancelled;
    static const QString kTimedOut;
    static const QString kNoToken;
    static const QString kStateMismatch;

private:
    struct Attempt;

    void handleRequest(const std::shared_ptr<Attempt>& attempt, const LoopbackRequest& request);
    QCoro::Task<void> answerCallback(std::shared_ptr<Attempt> attempt, LoopbackRequest request);
    /// Stops the attempt's timer, raises the window and closes the listener
    /// after the close delay.
    void finishAttempt(const std::shared_ptr<Attempt>& attempt);

    Options m_options;
    std::shared_ptr<Attempt> m_attempt;
    QString m_state;
};
