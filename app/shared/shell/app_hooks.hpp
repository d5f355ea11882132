#pragma once

// The screens of the sign-in flow and the update service that the root and
// the shell open: the sign-in page, the business choice with its PIN dialog,
// the update check and its dialog. They are set once at start (app/main.cpp);
// while one is missing the root and the shell behave as each member says.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/update/update_service.hpp"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

/// Called by the sign-in page when a sign-in has finished: the chosen
/// business, the session token and the success message.
using CompleteAuth = std::function<void(const AuthBusiness& business, const QString& accessToken, const QString& message)>;

/// What the business choice page is built with.
struct BusinessSelectionArgs {
    QList<AuthBusiness> businesses;
    std::function<void(const AuthBusiness& business)> onSelect;
    std::function<void()> onBack;
    QString backLabel;
};

struct AppHooks {
    /// Builds the page of a signed-out window. Missing: a page with the app's
    /// mark and nothing to sign in with.
    std::function<QWidget*(const AuthApiClient& client, CompleteAuth onComplete)> signInPage;
    /// Builds the business choice page. Missing: switching business does nothing.
    std::function<QWidget*(const BusinessSelectionArgs& args)> businessSelectionPage;
    /// Asks for a business's PIN and checks it with `check` (the account
    /// client's PIN check); true when it was verified. Missing: a business
    /// guarded by a PIN cannot be chosen.
    std::function<QCoro::Task<bool>(QWidget* page, AuthBusiness business,
                                    std::function<QCoro::Task<bool>(QString pin)> check)>
        locationPinDialog;
    /// The update check; never fails. Missing: the quiet check finds nothing
    /// and the manual check reports the built-in version as up to date.
    std::function<QCoro::Task<AppUpdateInfo>()> checkForUpdate;
    /// Shows the update dialog over `page` until it closes; throws when it
    /// cannot open. Missing: the manual check ends with its error toast.
    std::function<QCoro::Task<void>(QWidget* page, AppUpdateInfo info)> showUpdateDialog;

    static AppHooks& instance();
};

/// No update: `version` as the current and the latest version.
AppUpdateInfo upToDateInfo(const QString& version);
