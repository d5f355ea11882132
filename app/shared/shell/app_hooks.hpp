#pragma once

// The steps of the shell and the root that other parts of the app provide:
// the update check and its dialog, and the business choice with its PIN
// dialog. Each is set once at start (app/main.cpp); while one is missing the
// shell and the root behave as described at each member.

#include "app/core/auth/ui/models/auth_models.hpp"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

/// The result of an update check.
struct AppUpdateInfo {
    bool updateAvailable = false;
    QString currentVersion;
    QString latestVersion;
    QString downloadUrl;
    /// One item a line, each beginning "• ".
    QString releaseNotes;
    bool mandatory = false;

    /// No update: `version` as the current and the latest version.
    static AppUpdateInfo upToDate(const QString& version);
};

/// What the business choice page is built with.
struct BusinessSelectionArgs {
    QList<AuthBusiness> businesses;
    std::function<void(const AuthBusiness& business)> onSelect;
    std::function<void()> onBack;
    QString backLabel;
};

struct AppHooks {
    /// The update check; never fails. Missing: the quiet check finds nothing
    /// and the manual check reports the built-in version as up to date.
    std::function<QCoro::Task<AppUpdateInfo>()> checkForUpdate;
    /// Opens the update dialog over `page`; throws when it cannot. Missing:
    /// the manual check ends with its error toast.
    std::function<void(QWidget* page, const AppUpdateInfo& info)> showUpdateDialog;
    /// Builds the business choice page. Missing: switching business does nothing.
    std::function<QWidget*(const BusinessSelectionArgs& args)> businessSelectionPage;
    /// Asks for a business's PIN and checks it with `check` (the account
    /// client's PIN check); true when it was verified. Missing: a business
    /// guarded by a PIN cannot be chosen.
    std::function<QCoro::Task<bool>(QWidget* page, AuthBusiness business,
                                    std::function<QCoro::Task<bool>(QString pin)> check)>
        locationPinDialog;

    static AppHooks& instance();
};
