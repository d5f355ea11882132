#pragma once

// The client of the back end's account routes under /auth: the signed-in
// user and businesses, sign-out, the business PIN, API keys, and deleting a
// business or the account. A call whose first attempt cannot connect runs
// the back-end check once and, when a local back end then answers, tries again.

#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/backend/api_errors.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AuthApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message, else "Authentication failed.".
    static AuthApiException fromResponse(const QByteArray& body, int status = 0);
};

class AuthApiClient {
public:
    QString baseUrl() const;

    QCoro::Task<AuthSession> me(QString token) const;
    QCoro::Task<void> logout(QString token) const;
    /// The answer's `pin_enabled`; a wrong or missing PIN is an error answer.
    QCoro::Task<bool> verifyBusinessPin(QString token, QString businessId, QString pin) const;
    /// Sets, changes or turns off the PIN; gives the new `pin_enabled`.
    QCoro::Task<bool> setBusinessPin(QString token, QString businessId, std::optional<QString> currentPin,
                                     QString newPin, bool pinEnabled) const;
    /// The business's API keys, each as the answer's object.
    QCoro::Task<QList<QJsonObject>> listApiKeys(QString token, QString businessId) const;
    /// The whole answer: the key record under `api_key` and the key itself,
    /// shown only this once, under `raw_key`.
    QCoro::Task<QJsonObject> createApiKey(QString token, QString businessId, QString keyType, QString name) const;
    QCoro::Task<void> revokeApiKey(QString token, QString businessId, QString keyId) const;
    QCoro::Task<void> deleteBusiness(QString token, QString businessId) const;
    QCoro::Task<void> deleteAccount(QString token) const;
};
