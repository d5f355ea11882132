/*
 * Speaks to the back end's /auth routes. Each call builds a request with api::makeCall and passes
 * it to send(), which applies one set of frame options and names AuthApiException as the error
 * type. The JSON answer is then read field by field: a missing or null part leaves a default or an
 * empty list, while a part of the wrong type throws ApiFormatError. The client keeps no state of
 * its own, so the token, and the business where one is needed, come in with every call.
 */
#include "app/core/auth/api/auth_api_client.hpp"

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/json_reader.hpp"

#include <QJsonArray>

namespace {

// The x-business-id header goes out only for calls that hand makeCall a business ID; with
// alwaysSendBusinessId off, an empty one adds no header.
const api::FrameOptions kFrame{
    .answerLimit = std::chrono::seconds(15),
    .alwaysSendBusinessId = false,
    .mapProtocolErrors = true,
    .retryAfterBackendCheck = true,
};

// Hands the task on without being a coroutine itself, so the call must be moved into sendJson and
// not referred to afterwards.
QCoro::Task<QJsonObject> send(api::ApiCall call) {
    return api::sendJson<AuthApiException>(std::move(call), kFrame);
}

} // namespace

// The status is ignored: the text comes from the body alone, and the fixed sentence stands in when
// the body holds no message.
AuthApiException AuthApiException::fromResponse(const QByteArray& body, int) {
    return AuthApiException(api::errorAnswerMessage(body).value_or(QStringLiteral("Authentication failed.")));
}

QString AuthApiClient::baseUrl() const {
    return BackendProcessManager::activeApiBaseUrl();
}

// The token in the session is the one passed in, not one read from the answer. One malformed
// business fails the whole call, so a caller never gets a partial list.
QCoro::Task<AuthSession> AuthApiClient::me(QString token) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/auth/me"), token, QString()));
    const api::JsonReader r(answer);
    AuthSession session;
    session.accessToken = token;
    // Missing and null both mean no businesses; a value such as a text or an object is a format
    // error.
    const QJsonValue businesses = r.value("businesses");
    if (!businesses.isUndefined() && !businesses.isNull()) {
        if (!businesses.isArray()) {
            throw ApiFormatError(QStringLiteral("The Veltmark server sent an unexpected value for \"businesses\"."));
        }
        for (const QJsonValue& entry : businesses.toArray()) {
            if (!entry.isObject()) {
                throw ApiFormatError(QStringLiteral("The Veltmark server sent an unexpected business."));
            }
            session.businesses.append(AuthBusiness::fromJson(entry.toObject()));
        }
    }
    // Without a user the session keeps a default AuthUser, whose texts are empty, so callers must
    // cope with an empty ID.
    const QJsonValue user = r.value("user");
    if (!user.isUndefined() && !user.isNull()) {
        if (!user.isObject()) {
            throw ApiFormatError(QStringLiteral("The Veltmark server sent an unexpected value for \"user\"."));
        }
        session.user = AuthUser::fromJson(user.toObject());
    }
    co_return session;
}

// The answer's content is dropped; only a thrown error tells the caller that sign-out failed.
QCoro::Task<void> AuthApiClient::logout(QString token) const {
    co_await send(api::makeCall("POST", QStringLiteral("/auth/logout"), token, QString()));
}

// The business is named in the body, not in the header. An answer without pin_enabled gives false.
QCoro::Task<bool> AuthApiClient::verifyBusinessPin(QString token, QString businessId, QString pin) const {
    JsonOut body = JsonOut::object();
    body.put(QStringLiteral("business_id"), businessId);
    body.put(QStringLiteral("pin"), pin);
    const QJsonObject answer =
        co_await send(api::makeCall("POST", QStringLiteral("/auth/business/verify-pin"), token, QString(), body));
    co_return api::JsonReader(answer).flag("pin_enabled");
}

// The business ID goes out twice, in the header and in the body. The current_pin key is present
// even when no current PIN was given.
QCoro::Task<bool> AuthApiClient::setBusinessPin(QString token, QString businessId, std::optional<QString> currentPin,
                                                QString newPin, bool pinEnabled) const {
    JsonOut body = JsonOut::object();
    body.put(QStringLiteral("business_id"), businessId);
    body.put(QStringLiteral("current_pin"), currentPin.value_or(QString()));
    body.put(QStringLiteral("new_pin"), newPin);
    body.put(QStringLiteral("pin_enabled"), pinEnabled);
    const QJsonObject answer =
        co_await send(api::makeCall("POST", QStringLiteral("/auth/business/pin"), token, businessId, body));
    co_return api::JsonReader(answer).flag("pin_enabled");
}

// Missing or null api_keys gives an empty list, but a single entry that isn't an object throws,
// even after good ones.
QCoro::Task<QList<QJsonObject>> AuthApiClient::listApiKeys(QString token, QString businessId) const {
    const QJsonObject answer = co_await send(api::makeCall("GET", QStringLiteral("/auth/api-keys"), token, businessId));
    const QJsonValue keys = answer.value(QLatin1String("api_keys"));
    QList<QJsonObject> out;
    if (keys.isUndefined() || keys.isNull()) {
        co_return out;
    }
    if (!keys.isArray()) {
        throw ApiFormatError(QStringLiteral("The Veltmark server sent an unexpected value for \"api_keys\"."));
    }
    for (const QJsonValue& entry : keys.toArray()) {
        if (!entry.isObject()) {
            throw ApiFormatError(QStringLiteral("The Veltmark server sent an unexpected API key."));
        }
        out.append(entry.toObject());
    }
    co_return out;
}

// The permissions key is sent as an empty array.
QCoro::Task<QJsonObject> AuthApiClient::createApiKey(QString token, QString businessId, QString keyType,
                                                     QString name) const {
    JsonOut body = JsonOut::object();
    body.put(QStringLiteral("name"), name);
    body.put(QStringLiteral("key_type"), keyType);
    body.put(QStringLiteral("permissions"), JsonOut::array());
    co_return co_await send(api::makeCall("POST", QStringLiteral("/auth/api-keys"), token, businessId, body));
}

// The key is named in the path and its business in the header.
QCoro::Task<void> AuthApiClient::revokeApiKey(QString token, QString businessId, QString keyId) const {
    co_await send(api::makeCall("DELETE", QStringLiteral("/auth/api-keys/") + api::segment(keyId), token, businessId));
}

// Unlike revokeApiKey, the business is named in the path only, so no business ID goes to makeCall.
QCoro::Task<void> AuthApiClient::deleteBusiness(QString token, QString businessId) const {
    co_await send(api::makeCall("DELETE", QStringLiteral("/auth/business/") + api::segment(businessId), token, QString()));
}

// The token alone tells the back end which account to delete.
QCoro::Task<void> AuthApiClient::deleteAccount(QString token) const {
    co_await send(api::makeCall("DELETE", QStringLiteral("/auth/account"), token, QString()));
}
