#pragma once

// The request frame that every API client sends its calls through: the base
// address of the chosen back end, the headers, the time limits, and how
// answers and failures become JSON objects and the client's exceptions.

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/http_transport.hpp"
#include "app/core/backend/json_writer.hpp"
#include "app/core/backend/request_identity.hpp"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace api {

/// How one client's copy of the frame differs from the others.
struct FrameOptions {
    std::chrono::milliseconds answerLimit{15000};
    /// Send X-Business-ID also when the business id is empty.
    bool alwaysSendBusinessId = true;
    /// Turn protocol errors into "The Veltmark server returned an invalid response."
    bool mapProtocolErrors = true;
    /// When the first attempt cannot connect, run the back-end check and,
    /// when a local back end then answers, try once more.
    bool retryAfterBackendCheck = false;
};

/// One call of a client.
struct ApiCall {
    QByteArray method = "GET";
    /// Below the base address, beginning with "/"; ids already encoded.
    QString path;
    std::optional<JsonOut> body;
    QString token;
    QString businessId;
    QList<QPair<QString, QString>> query;
    QString requestId;
    QString deviceId;
};

/// A call with the usual fields filled.
ApiCall makeCall(QByteArray method, QString path, QString token, QString businessId,
                 std::optional<JsonOut> body = std::nullopt);

/// A DELETE without a body whose identity travels in X-Request-ID and X-Device-ID.
ApiCall deleteCall(QString path, QString token, QString businessId, const RequestIdentity& identity);

/// An id as one path segment (a "/" or "?" in it cannot change the route).
QString segment(const QString& id);
/// Form encoding of a query: percent-encoded keys and values, spaces as "+".
QString encodeQuery(const QList<QPair<QString, QString>>& query);
/// The request a call becomes, with the base address read now.
HttpRequest buildRequest(const ApiCall& call, const FrameOptions& options);
/// Sends the call (twice at most with `retryAfterBackendCheck`). Throws
/// HttpTransportError or ApiTimeoutError.
QCoro::Task<HttpAnswer> exchange(ApiCall call, FrameOptions options);
/// A 2xx answer's body as a JSON object: empty for an empty body. Throws
/// ApiFormatError for malformed UTF-8 or JSON and for a JSON other than an object.
QJsonObject decodeAnswer(const QByteArray& body);

/// The calls handed to the network so far, and those of them not ended yet
/// (answered, failed or dropped): for tests that wait until one is on its
/// way, or until every one has ended.
int callsSent();
int callsInFlight();

/// Shorter limits for tests; unset restores the clients' own.
void setTimeLimitsForTesting(std::optional<std::chrono::milliseconds> connectLimit,
                             std::optional<std::chrono::milliseconds> answerLimit);

// Coroutines and g++ 12.2. In a statement that contains co_await, g++ 12
// destroys twice a temporary made by aggregate initialisation: a braced
// `ApiCall{...}` or `{...}` argument (designated or not, even `{}` for a
// struct with default members) and a lambda that captures by copy (passed
// to std::function or a template). The heap then breaks ("malloc():
// unaligned tcache chunk detected", wrong reference counts). Temporaries
// made by a constructor call or returned by a function (`QString(...)`,
// `opt.value_or(...)`, `makeCall(...)`, a QFuture) are compiled correctly,
// as are named locals. So: build such a value in a named local before the
// statement, then pass the local (std::move it when it is not needed after).
// scripts/check-coawait-temporaries (run by scripts/test) flags every braced
// temporary and every copying lambda in a co_await statement.
// Apart from that, g++ 12 lays out the frame wrongly, and crashes on resume,
// when a coroutine that declares no local variable at all has co_await in an
// if or while condition; declare the awaited result first in such a one.

/// The frame: sends the call and gives the body of a 2xx answer as it came,
/// or throws the client's exception E (E(message) and E::fromResponse(body,
/// status)). For large answers that are decoded away from the UI thread.
template <class E>
QCoro::Task<QByteArray> sendForBody(ApiCall call, FrameOptions options) {
    HttpAnswer answer;
    std::optional<HttpTransportError> failure;
    try {
        answer = co_await exchange(std::move(call), options);
    } catch (const HttpTransportError& error) {
        failure = error;
    }
    if (failure) {
        if (failure->kind() == HttpTransportError::Kind::Connection) {
            throw E(kCannotReach);
        }
        if (!options.mapProtocolErrors) {
            throw *failure;
        }
        throw E(kInvalidResponse);
    }
    if (answer.status < 200 || answer.status > 299) {
        throw E::fromResponse(answer.body, answer.status);
    }
    co_return answer.body;
}

/// `sendForBody`, with the answer's body decoded as a JSON object.
template <class E>
QCoro::Task<QJsonObject> sendJson(ApiCall call, FrameOptions options) {
    co_return decodeAnswer(co_await sendForBody<E>(std::move(call), std::move(options)));
}

} // namespace api
