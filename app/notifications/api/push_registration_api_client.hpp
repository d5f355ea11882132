#pragma once

// Registers this computer as a push device of the signed-in user in the
// chosen business (POST /push/devices). A repeated registration updates the
// same device row, so no request identity is sent.

#include "app/core/backend/api_errors.hpp"

#include <QCoro/QCoroTask>

class PushRegistrationApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The "message" of the error object whenever it is text (also empty),
    /// else "Request failed.".
    static PushRegistrationApiException fromResponse(const QByteArray& body, int status = 0);
};

class PushRegistrationApiClient {
public:
    QString baseUrl() const;

    QCoro::Task<void> registerDevice(QString token, QString businessId, QString platform, QString deviceToken,
                                     QString deviceName, QString appVersion) const;
};
