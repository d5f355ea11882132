#pragma once

// The failures that an API call can end with. Each client throws its own
// subclass of ApiException with the text for the user; time-outs, malformed
// answers and (in the purchasing client) broken HTTP exchanges reach the
// caller as the other types below. Pages show any of them by `errorText`.

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace api {

inline const QString kCannotReach = QStringLiteral("Cannot reach the Veltmark server.");
inline const QString kInvalidResponse = QStringLiteral("The Veltmark server returned an invalid response.");

/// The "message" of the back end's error answer ({"error": {"message": ...}})
/// when it is a non-empty text.
std::optional<QString> errorAnswerMessage(const QByteArray& body);

} // namespace api

/// A client's failure: one message for the user, which is also its text form.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// A failure that is not a client's own: its text is `what()` as UTF-8.
class ApiError : public std::runtime_error {
public:
    explicit ApiError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

/// The connection did not open, or the answer did not begin, in time.
class ApiTimeoutError : public ApiError {
public:
    ApiTimeoutError();
};

/// The answer's body is not UTF-8, not JSON, not a JSON object, or holds a
/// value of the wrong kind for the record being read.
class ApiFormatError : public ApiError {
public:
    using ApiError::ApiError;
};

/// A failure of the HTTP exchange itself. The frame turns these into the
/// clients' fixed texts; the purchasing client lets protocol errors through.
class HttpTransportError : public ApiError {
public:
    enum class Kind { Connection, Protocol };
    HttpTransportError(Kind kind, const QString& text);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

/// The text a page shows for a caught failure.
QString errorText(const std::exception& error);
