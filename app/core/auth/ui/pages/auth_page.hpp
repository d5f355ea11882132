#pragma once

// What the app shows while nobody is signed in: the log-in and sign-up pages,
// the browser sign-in they start, and the choice of a business (with its
// location PIN) once the back end has named the person's businesses. The
// chosen business, the session token and a success message go to the root,
// which saves the session and opens the shell.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/auth/ui/services/browser_auth_service.hpp"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QStackedLayout;

/// Called when a sign-in has finished: the chosen business, the session
/// token and the success message ("Login successful" or "Account created").
using CompleteAuth =
    std::function<void(const AuthBusiness& business, const QString& accessToken, const QString& message)>;

class AuthPage : public QWidget {
    Q_OBJECT
public:

    enum class Step { login, signup, businessSelection };

    AuthPage(const AuthApiClient& authApiClient, CompleteAuth onAuthenticated, QWidget* parent = nullptr);
    ~AuthPage() override;

    Step step() const { return m_step; }
    /// The page of the current step.
    QWidget* currentPage() const { return m_current; }
    const QList<AuthBusiness>& businesses() const { return m_businesses; }
    BrowserAuthService& browserAuthService() { return m_browserAuth; }

    /// One browser sign-in to its end; failures are shown, a cancellation is not.
    QCoro::Task<void> authenticateWithBrowser(std::optional<QString> email, AuthMode mode, BrowserAuthProvider provider);
    /// Turns a session token into the signed-in user's businesses and goes on
    /// to the business choice, or completes with the only business.
    QCoro::Task<void> processAccessToken(QString token, bool accountCreated);
    /// The business picked in the list; a business with its PIN on must pass
    /// the PIN dialog first.
    QCoro::Task<void> selectBusiness(AuthBusiness business);

    /// The built-in business when the back end cannot name any.
    static AuthBusiness fallbackBusiness();
    /// A business made from the user, for a user without any.
    static AuthBusiness businessFromUser(const AuthUser& user);

private:
    void setStep(Step step);
    void completeAuth(const AuthBusiness& business);

    AuthApiClient m_client;
    CompleteAuth m_onAuthenticated;
    BrowserAuthService m_browserAuth;
    QStackedLayout* m_stack;
    QWidget* m_current = nullptr;
    Step m_step = Step::login;
    std::optional<QString> m_token;
    QString m_successMessage = QStringLiteral("Login successful");
    QList<AuthBusiness> m_businesses;
};
