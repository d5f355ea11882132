#pragma once

// Asks the desktop runner's native side whether notifications are allowed and
// for the device's push token, before the app registers the computer for
// push notifications.

#include <QString>

#include <QCoro/QCoroTask>

struct NativePushPermissionResult {
    bool granted = false;
    QString platform = QStringLiteral("windows");
    QString deviceToken;
    QString deviceName;
    QString appVersion;

    /// A token that is not blank.
    bool hasPushToken() const { return !deviceToken.trimmed().isEmpty(); }
};

class NativePushPermission {
public:
    static const QString kChannel;
    static const QString kMethod;

    /// The native side's answer. Without a native handler (the Linux desktop)
    /// permission counts as granted without a token. An error of the native
    /// side, an answer that is not a map, or a text key holding something else
    /// fails.
    static QCoro::Task<NativePushPermissionResult> request();
};
