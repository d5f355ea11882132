/*
 * Extracts the user's message from an error answer and gives the failure types their texts.
 */
#include "app/core/backend/api_errors.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace api {

// Malformed JSON yields a document that is not an object, so it ends in nullopt like a missing or
// empty message.
std::optional<QString> errorAnswerMessage(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    if (!error.isObject()) {
        return std::nullopt;
    }
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (!message.isString() || message.toString().isEmpty()) {
        return std::nullopt;
    }
    return message.toString();
}

} // namespace api

// m_utf8 is built from the member, since the parameter has been moved from; this relies on
// m_message being declared first.
ApiException::ApiException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8()) {}

ApiError::ApiError(const QString& text)
    : std::runtime_error(text.toStdString()) {}

ApiTimeoutError::ApiTimeoutError()
    : ApiError(QStringLiteral("The Veltmark server did not answer in time.")) {}

HttpTransportError::HttpTransportError(Kind kind, const QString& text)
    : ApiError(text)
    , m_kind(kind) {}

QString errorText(const std::exception& error) {
    if (const auto* client = dynamic_cast<const ApiException*>(&error)) {
        return client->message();
    }
    return QString::fromUtf8(error.what());
}
