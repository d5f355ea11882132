/*
 * Registers a push device with a single POST whose JSON body holds the platform, token, name and
 * version of the device. The call goes through the shared api frame, which receives the exception
 * class as its template argument and an answer limit of 15 seconds.
 */
#include "app/notifications/api/push_registration_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"

#include <QJsonDocument>

namespace {

const api::FrameOptions kFrame{.answerLimit = std::chrono::seconds(15)};

} // namespace

// The status plays no part. {"error":{"message":"Busy"}} yields "Busy", while {"error":"Busy"}, a
// JSON array or a body that does not parse yields the general text.
PushRegistrationApiException PushRegistrationApiException::fromResponse(const QByteArray& body, int) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue error = doc.isObject() ? doc.object().value(QLatin1String("error")) : QJsonValue();
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (message.isString()) {
            return PushRegistrationApiException(message.toString());
        }
    }
    return PushRegistrationApiException(QStringLiteral("Request failed."));
}

QString PushRegistrationApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

// The texts are taken by value so that the coroutine holds its own copies while it is suspended.
QCoro::Task<void> PushRegistrationApiClient::registerDevice(QString token, QString businessId, QString platform,
                                                            QString deviceToken, QString deviceName,
                                                            QString appVersion) const {
    JsonOut body = JsonOut::object();
    body.put(QStringLiteral("platform"), platform);
    body.put(QStringLiteral("device_token"), deviceToken);
    body.put(QStringLiteral("device_name"), deviceName);
    body.put(QStringLiteral("app_version"), appVersion);
    co_await api::sendJson<PushRegistrationApiException>(
        api::makeCall("POST", QStringLiteral("/push/devices"), token, businessId, body), kFrame);
}
