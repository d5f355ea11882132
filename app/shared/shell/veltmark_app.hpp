#pragma once

// The root of the app's window: the signed-in state (the session token and
// the chosen business) and the theme mode. It shows the sign-in page or the
// shell, and offers the pages below it four operations: completing a
// sign-in, signing out, switching the business and toggling the theme.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/session_writer.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class PageStack;

class VeltmarkApp : public QWidget {
    Q_OBJECT
public:
    /// The window's size when the screen has room for it.
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 800;
    /// What the user is told once when no keyring can keep the session.
    static inline const QString kRunOnlyNotice =
        QStringLiteral("No keyring is available on this computer: you stay signed in until Veltmark is closed.");
    /// What the user is told once when they refused to unlock the keyring.
    static inline const QString kRefusedNotice =
        QStringLiteral("You declined to unlock the keyring: you stay signed in until Veltmark is closed.");
    /// The same two notices when they come while the sign-in page is shown
    /// (a refused unlock at start opens the app there): nobody is signed in yet.
    static inline const QString kRunOnlySignInNotice = QStringLiteral(
        "No keyring is available on this computer: once you sign in, you stay signed in until Veltmark is closed.");
    static inline const QString kRefusedSignInNotice =
        QStringLiteral("You declined to unlock the keyring, so Veltmark cannot use your saved sign-in: sign in to go on. "
                       "You then stay signed in until Veltmark is closed.");

    VeltmarkApp(std::optional<SavedSession> savedSession, const AuthApiClient& authApiClient,
                AppShellOptions shellOptions = {}, QWidget* parent = nullptr);

    // The operations handed to the pages.
    void completeAuth(const AuthBusiness& business, const QString& accessToken, const QString& message);
    QCoro::Task<void> logout();
    QCoro::Task<void> openBusinessSelection();
    void toggleTheme();

    bool hasActiveSession() const;
    std::optional<QString> accessToken() const { return m_accessToken; }
    std::optional<AuthBusiness> business() const;
    ThemeMode themeMode() const { return m_themeMode; }
    PageStack* pageStack() const { return m_pageStack; }
    /// The shell when the home is the shell.
    AppShell* shell() const { return m_shell; }
    SessionWriter* sessionWriter() { return &m_sessionWriter; }
    /// Shows the home that fits the current state in place of every page.
    void navigateHome();

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// The default size, or the screen's available area when that is smaller.
    void fitToScreen();
    void showRunOnlyNotice();
    QWidget* buildHome();
    AppShellArgs shellArgs();
    /// The shell's saves: only for the session still signed in.
    void saveFromShell(const QString& token, const AuthBusiness& business);

    const AuthApiClient& m_authApiClient;
    AppShellOptions m_shellOptions;
    SessionWriter m_sessionWriter;
    PageStack* m_pageStack;
    QPointer<AppShell> m_shell;

    ThemeMode m_themeMode = ThemeMode::system;
    bool m_isAuthenticated = false;
    std::optional<QString> m_accessToken;
    std::shared_ptr<const AuthBusiness> m_business;
    bool m_signingOut = false;
    bool m_fitted = false;
    bool m_runOnlyNoticePending = false;
    bool m_greetingPending = false;
    /// The keyring notice shown on the sign-in page, until the user signs in.
    QPointer<TopToastBanner> m_signInNotice;
    // Allowances for the window frame before it is known.
    static constexpr int kFrameAllowance = 16;
    static constexpr int kTitleAllowance = 48;
};
