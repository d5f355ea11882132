/*
 * Takes a person from the sign-in buttons to a chosen business. The login and sign-up forms start
 * authenticateWithBrowser(), whose token goes to processAccessToken(); that fetches the businesses
 * and either completes at once or shows the list, where selectBusiness() asks for a PIN if one is
 * on. completeAuth() hands the result to the owner's callback, using the token and message that
 * processAccessToken() stored. The page can be destroyed while a coroutine waits, so each one
 * checks a QPointer after resuming and before it touches members.
 */
#include "app/core/auth/ui/pages/auth_page.hpp"

#include "app/core/auth/ui/pages/business_selection_page.hpp"
#include "app/core/auth/ui/pages/login_page.hpp"
#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"
#include "app/core/backend/api_errors.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QPointer>
#include <QStackedLayout>

namespace {

// Both spellings count. The match is case-sensitive, so "Cancelled" with a capital is not
// recognised.
bool isCancellation(const QString& text) {
    return text.contains(QLatin1String("cancelled")) || text.contains(QLatin1String("canceled"));
}

} // namespace

AuthPage::AuthPage(const AuthApiClient& authApiClient, CompleteAuth onAuthenticated, QWidget* parent)
    : QWidget(parent)
    , m_client(authApiClient)
    , m_onAuthenticated(std::move(onAuthenticated))
    , m_stack(new QStackedLayout(this)) {
    m_stack->setContentsMargins(0, 0, 0, 0);
    setStep(Step::login);
}

AuthPage::~AuthPage() {
    // Releases the listener; a waiting attempt ends silently.
    m_browserAuth.cancel();
}

AuthBusiness AuthPage::fallbackBusiness() {
    AuthBusiness business;
    business.id = QStringLiteral("default");
    business.name = QStringLiteral("My Store");
    business.role = QStringLiteral("Owner");
    business.location = QStringLiteral("Main branch");
    return business;
}

AuthBusiness AuthPage::businessFromUser(const AuthUser& user) {
    AuthBusiness business;
    business.id = user.id.isEmpty() ? QStringLiteral("veltmark-store") : user.id;
    if (!user.fullName.isEmpty()) {
        business.name = user.fullName + QStringLiteral("'s Store");
    } else if (!user.email.isEmpty()) {
        business.name = user.email.section(QLatin1Char('@'), 0, 0);
    } else {
        business.name = QStringLiteral("My Business");
    }
    business.role = QStringLiteral("Owner");
    business.location = QStringLiteral("Main branch");
    return business;
}

// Builds a new page for the step each time, so nothing typed on an earlier page is kept. The new
// page is shown before the old one is removed.
void AuthPage::setStep(Step step) {
    m_step = step;
    QWidget* next = nullptr;
    const auto signIn = [this](std::optional<QString> email, AuthMode mode, BrowserAuthProvider provider) {
        return authenticateWithBrowser(std::move(email), mode, provider);
    };
    switch (step) {
    case Step::login:
        next = new LoginPage(signIn, [this] { setStep(Step::signup); }, this);
        break;
    case Step::signup:
        next = new SignupPage(signIn, [this] { setStep(Step::login); }, this);
        break;
    case Step::businessSelection:
        next = new BusinessSelectionPage(
            m_businesses, [this](AuthBusiness business) { return selectBusiness(std::move(business)); },
            [this] { setStep(Step::login); }, QStringLiteral("Back to login"), this);
        break;
    }
    // Only the login and sign-up forms take part in the browser wait; the cast gives null for the
    // business list. Qt drops these connections when the form is destroyed.
    if (auto* form = qobject_cast<BrowserSignInForm*>(next)) {
        connect(&m_browserAuth, &BrowserAuthService::waitingAt, form, &BrowserSignInForm::showWaiting);
        connect(form, &BrowserSignInForm::cancelRequested, this, [this] { m_browserAuth.cancel(); });
    }
    QWidget* previous = m_current;
    m_current = next;
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    // Null on the first call, which comes from the constructor.
    if (previous != nullptr) {
        m_stack->removeWidget(previous);
        // The old page may be the one whose button led here.
        previous->hide();
        previous->deleteLater();
    }
}

// The email is taken by value because the coroutine outlives the caller's statement. Errors from
// both awaited steps end up in the text shown below.
QCoro::Task<void> AuthPage::authenticateWithBrowser(std::optional<QString> email, AuthMode mode,
                                                    BrowserAuthProvider provider) {
    QPointer<AuthPage> self(this);
    QString failure;
    try {
        const QString token = co_await m_browserAuth.authenticate(std::move(email), mode, provider);
        // The page may have been closed during the browser wait; calling a member then would use a
        // destroyed object.
        if (!self) {
            co_return;
        }
        co_await processAccessToken(token, mode == AuthMode::signup);
        co_return;
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Sign-in failed.");
    }
    // The page check must come first, since the toast is placed using this.
    if (!self || isCancellation(failure)) {
        co_return;
    }
    showTopToast(this, failure, ToastType::error);
}

// Four outcomes: a failed call gives the fallback business, no businesses gives one made from the
// user, a lone business without PIN completes at once, and anything else shows the list.
QCoro::Task<void> AuthPage::processAccessToken(QString token, bool accountCreated) {
    QPointer<AuthPage> self(this);
    const QString message = accountCreated ? QStringLiteral("Account created") : QStringLiteral("Login successful");
    std::optional<AuthSession> session;
    try {
        session = co_await m_client.me(token);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    // Both are stored before any path below, because completeAuth() and selectBusiness() read
    // them.
    m_successMessage = message;
    m_token = token;
    if (!session) {
        completeAuth(fallbackBusiness());
        co_return;
    }
    QList<AuthBusiness> businesses = session->businesses;
    if (businesses.isEmpty()) {
        businesses.append(businessFromUser(session->user));
    }
    m_businesses = businesses;
    if (businesses.size() == 1 && !businesses.first().pinEnabled) {
        completeAuth(businesses.first());
        co_return;
    }
    // The list is shown for a lone business too when it has a PIN, so the
    // PIN dialog can be tried again after a cancel.
    setStep(Step::businessSelection);
    // Opens the PIN dialog without a click on the list when there is nothing to choose.
    if (businesses.size() == 1) {
        co_await selectBusiness(businesses.first());
    }
}

QCoro::Task<void> AuthPage::selectBusiness(AuthBusiness business) {
    QPointer<AuthPage> self(this);
    if (business.pinEnabled && m_token) {
        // The check holds copies of the token, client and ID, so it doesn't depend on the page's
        // members while the dialog is open.
        const QString token = *m_token;
        const AuthApiClient client = m_client;
        const QString businessId = business.id;
        // Named, not built inside the co_await: g++ 12 destroys such
        // temporaries twice.
        const LocationPinDialog::PinCheck check = [client, token, businessId](QString pin) {
            return client.verifyBusinessPin(token, businessId, std::move(pin));
        };
        const std::optional<bool> passed = co_await LocationPinDialog::show(this, business, check);
        // The comparison with true stops both an empty result and a present false; testing only
        // whether the optional holds a value would let false through.
        if (!self || passed != true) {
            co_return;
        }
    }
    completeAuth(business);
}

// Calling an empty std::function would throw, hence the test. The step stays as it is, so the
// current page remains until the owner replaces it or the person moves on.
void AuthPage::completeAuth(const AuthBusiness& business) {
    if (m_onAuthenticated) {
        m_onAuthenticated(business, m_token.value_or(QString()), m_successMessage);
    }
}
