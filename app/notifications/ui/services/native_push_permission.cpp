/*
 * Makes one call over the native channel and turns the loosely typed answer into a result with
 * defaults. A missing handler becomes a grant, while other exceptions pass through to whoever
 * awaits the request.
 */
#include "app/notifications/ui/services/native_push_permission.hpp"

#include "app/notifications/ui/services/native_method_channel.hpp"

#include <QSysInfo>
#include <QVariantMap>

#include <stdexcept>

const QString NativePushPermission::kChannel = QStringLiteral("veltmark/native_push");
const QString NativePushPermission::kMethod = QStringLiteral("requestPermissionAndToken");

namespace {

/// The text under `key`, or `fallback` when the key is absent or null.
QString textOr(const QVariantMap& answer, const char* key, const QString& fallback) {
    const QVariant value = answer.value(QLatin1String(key));
    // Only an absent or null value falls back; an empty text is kept as the answer.
    if (!value.isValid() || value.isNull()) {
        return fallback;
    }
    if (value.typeId() != QMetaType::QString) {
        throw std::runtime_error(std::string("The native push answer holds no text for \"") + key + "\".");
    }
    return value.toString();
}

} // namespace

QCoro::Task<NativePushPermissionResult> NativePushPermission::request() {
    const QString hostName = QSysInfo::machineHostName();
    QVariant answer;
    try {
        answer = co_await NativeMethodChannel(kChannel).invokeMethod(kMethod);
    } catch (const NativeMissingHandler&) {
        // Platform, token and version keep the struct's defaults, so `hasPushToken` is false
        // despite the grant.
        NativePushPermissionResult granted;
        granted.granted = true;
        granted.deviceName = hostName;
        co_return granted;
    }
    // An invalid or null answer passes this check and becomes an empty map below, which means not
    // granted, with the fallback texts.
    if (answer.isValid() && !answer.isNull() && answer.typeId() != QMetaType::QVariantMap) {
        throw std::runtime_error("The native push answer is not a map.");
    }
    const QVariantMap map = answer.toMap();
    NativePushPermissionResult result;
    const QVariant granted = map.value(QStringLiteral("granted"));
    // The type is checked first because `toBool` would also turn the text "true" into a grant.
    result.granted = granted.typeId() == QMetaType::Bool && granted.toBool();
    result.platform = textOr(map, "platform", QStringLiteral("windows"));
    result.deviceToken = textOr(map, "deviceToken", QString());
    result.deviceName = textOr(map, "deviceName", hostName);
    result.appVersion = textOr(map, "appVersion", QString());
    co_return result;
}
