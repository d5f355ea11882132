#pragma once

// One HTTP exchange on a network access manager of its own (so no connection
// is shared between calls), with a limit for opening the connection and one
// for the head of the answer. Redirects are never followed: a 3xx answer is
// given back as it is, so a bearer token never travels to another address.
// TLS certificates are always verified.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace api {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    /// Sent when set (also when empty).
    std::optional<QByteArray> body;
    /// Until the request has gone out on an open connection.
    std::chrono::milliseconds connectLimit{10000};
    /// From then until the head of the answer has arrived.
    std::chrono::milliseconds answerLimit{15000};
    /// For the whole exchange, body included; none when unset.
    std::optional<std::chrono::milliseconds> totalLimit;
};

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

/// Sends the request and reads the whole answer. Throws HttpTransportError
/// (Connection: no connection could be made or it broke before an answer;
/// Protocol: the answer was not valid HTTP) or ApiTimeoutError.
QCoro::Task<HttpAnswer> sendHttp(HttpRequest request);

} // namespace api
