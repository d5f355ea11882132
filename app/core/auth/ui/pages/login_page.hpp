#pragma once

// The log-in and sign-up pages: a Google button and an e-mail button that
// start a browser sign-in, and a link to the other page. Both buttons stay
// usable while an attempt runs; pressing one starts a new attempt. While an
// attempt waits for the browser, the page shows the sign-in address with a
// copy action (for when no browser came up) and a way to cancel.

#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/auth/ui/services/browser_auth_service.hpp"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class AuthPageHeader;
class QLabel;
class QLineEdit;
class QPushButton;

/// Starts a browser sign-in: the e-mail (optional), the mode and the provider.
using BrowserSignInFn =
    std::function<QCoro::Task<void>(std::optional<QString> email, AuthMode mode, BrowserAuthProvider provider)>;

/// An error toast whose message is the failure's text form.
void showAuthError(QWidget* page, const std::exception& failure);

/// What the log-in and sign-up pages share.
class BrowserSignInForm : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString subtitle;
        QString google;
        QString email;
        QString switchLink;
    };

    BrowserSignInForm(AuthMode mode, Texts texts, BrowserSignInFn onBrowserSignIn, std::function<void()> onSwitch,
                      QWidget* parent = nullptr);

    /// The provider whose attempt runs, or none.
    std::optional<BrowserAuthProvider> runningProvider() const { return m_running; }
    QPushButton* googleButton() const { return m_google; }
    QPushButton* emailButton() const { return m_email; }
    QPushButton* switchLink() const { return m_switch; }
    AuthPageHeader* header() const { return m_header; }
    /// The waiting state: the sign-in address, its copy action and the cancel.
    QWidget* waitingPanel() const { return m_waiting; }
    QLineEdit* addressField() const { return m_address; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* cancelButton() const { return m_cancel; }

    /// The running attempt waits for the browser at `address`.
    void showWaiting(const QString& address);

signals:
    /// The person gave up the waiting attempt.
    void cancelRequested();

private:
    QWidget* buildWaitingPanel(QWidget* parent);
    QCoro::Task<void> start(BrowserAuthProvider provider);
    void setRunning(std::optional<BrowserAuthProvider> provider);

    AuthMode m_mode;
    Texts m_texts;
    BrowserSignInFn m_onBrowserSignIn;
    AuthPageHeader* m_header;
    QPushButton* m_google;
    QPushButton* m_email;
    QPushButton* m_switch;
    QWidget* m_waiting;
    QLabel* m_waitingText;
    QLineEdit* m_address;
    QPushButton* m_copy;
    QPushButton* m_cancel;
    std::optional<BrowserAuthProvider> m_running;
    /// Attempts started on this page; the newest one owns the waiting state.
    quint64 m_attempts = 0;
};

class LoginPage : public BrowserSignInForm {
    Q_OBJECT
public:
    LoginPage(BrowserSignInFn onBrowserSignIn, std::function<void()> onShowSignup, QWidget* parent = nullptr);
};

class SignupPage : public BrowserSignInForm {
    Q_OBJECT
public:
    SignupPage(BrowserSignInFn onBrowserSignIn, std::function<void()> onShowLogin, QWidget* parent = nullptr);
};
