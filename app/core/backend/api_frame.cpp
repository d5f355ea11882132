/*
 * Carries an API call from its parts to a decoded answer. makeCall() and deleteCall() gather the
 * parts, buildRequest() turns them into an HTTP request, and exchange() sends it, with at most one
 * retry. decodeAnswer() is a separate step for the caller, as exchange() returns the answer
 * undecoded. The call counters and the test limits are shared by the whole process and have no
 * locking.
 */
#include "app/core/backend/api_frame.hpp"

#include "app/core/backend/backend_process_manager.hpp"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QUrl>

namespace api {

namespace {

constexpr std::chrono::milliseconds kConnectLimit{10000};

// An empty field leaves the normal limit in force. Values stay until they are set again, and
// buildRequest() reads them for each request it builds.
struct TestLimits {
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> answer;
};

TestLimits& testLimits() {
    static TestLimits limits;
    return limits;
}

int g_callsSent = 0;
int g_callsEnded = 0;

/// Counts a call while it lives.
struct CountedCall {
    // exchange() keeps one of these in its coroutine frame, so a call counts as ended whether it
    // returns, throws or is destroyed midway. A retry belongs to the same call and is not counted
    // again.
    CountedCall() { ++g_callsSent; }
    ~CountedCall() { ++g_callsEnded; }
    // A copy would add an end without a start and make callsInFlight() too low.
    CountedCall(const CountedCall&) = delete;
    CountedCall& operator=(const CountedCall&) = delete;
};

} // namespace

int callsSent() {
    return g_callsSent;
}

int callsInFlight() {
    return g_callsSent - g_callsEnded;
}

void setTimeLimitsForTesting(std::optional<std::chrono::milliseconds> connectLimit,
                             std::optional<std::chrono::milliseconds> answerLimit) {
    testLimits() = {connectLimit, answerLimit};
}

ApiCall makeCall(QByteArray method, QString path, QString token, QString businessId, std::optional<JsonOut> body) {
    ApiCall call;
    call.method = std::move(method);
    call.path = std::move(path);
    call.token = std::move(token);
    call.businessId = std::move(businessId);
    call.body = std::move(body);
    return call;
}

ApiCall deleteCall(QString path, QString token, QString businessId, const RequestIdentity& identity) {
    ApiCall call = makeCall("DELETE", std::move(path), std::move(token), std::move(businessId));
    call.requestId = identity.requestId;
    call.deviceId = identity.deviceId;
    return call;
}

// Encodes the slash too, so an id cannot split the path: "a/b c" becomes "a%2Fb%20c".
QString segment(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString encodeQuery(const QList<QPair<QString, QString>>& query) {
    QStringList pairs;
    for (const auto& [key, value] : query) {
        // Spaces become "+" only after encoding, when a real plus is already "%2B", so the two
        // stay distinct: "a b+c" gives "a+b%2Bc".
        const QString k = QString::fromLatin1(QUrl::toPercentEncoding(key)).replace(QLatin1String("%20"), QLatin1String("+"));
        const QString v = QString::fromLatin1(QUrl::toPercentEncoding(value)).replace(QLatin1String("%20"), QLatin1String("+"));
        pairs.append(k + QLatin1Char('=') + v);
    }
    return pairs.join(QLatin1Char('&'));
}

HttpRequest buildRequest(const ApiCall& call, const FrameOptions& options) {
    QString address = BackendProcessManager::activeApiBaseUrl() + call.path;
    if (!call.query.isEmpty()) {
        address += QLatin1Char('?') + encodeQuery(call.query);
    }

    HttpRequest request;
    request.method = call.method;
    // The address is taken as already encoded, so ids must have gone through segment() before they
    // were put in the path.
    request.url = QUrl::fromEncoded(address.toUtf8(), QUrl::TolerantMode);
    request.connectLimit = testLimits().connect.value_or(kConnectLimit);
    request.answerLimit = testLimits().answer.value_or(options.answerLimit);
    request.headers = {
        {"content-type", "application/json; charset=utf-8"},
        {"accept", "application/json"},
        {"authorization", "Bearer " + call.token.toUtf8()},
    };
    if (options.alwaysSendBusinessId || !call.businessId.isEmpty()) {
        // A null value would drop the header; an empty one is still sent.
        QByteArray business = call.businessId.toUtf8();
        if (business.isNull()) {
            business = QByteArray("");
        }
        request.headers.append({"X-Business-ID", business});
    }
    if (!call.requestId.isEmpty()) {
        request.headers.append({"X-Request-ID", call.requestId.toUtf8()});
    }
    if (!call.deviceId.isEmpty()) {
        request.headers.append({"X-Device-ID", call.deviceId.toUtf8()});
    }
    if (call.body) {
        request.body = call.body->toJson();
    }
    return request;
}

// The call and options are taken by value because the coroutine may still need them for the retry
// after the caller's own objects are gone.
QCoro::Task<HttpAnswer> exchange(ApiCall call, FrameOptions options) {
    const CountedCall counted;
    // C++ does not allow co_await inside a catch block, so the handler only sets this flag and the
    // waiting happens after it.
    bool retry = false;
    try {
        co_return co_await sendHttp(buildRequest(call, options));
    } catch (const HttpTransportError& error) {
        // Only a failed connection is tried again, and only if the options ask for it. An
        // ApiTimeoutError is not an HttpTransportError, so it passes this handler by.
        if (!options.retryAfterBackendCheck || error.kind() != HttpTransportError::Kind::Connection) {
            throw;
        }
        retry = true;
    }
    // Reached only after a failed connection. A failure of the second request goes straight to the
    // caller.
    if (retry && !co_await BackendProcessManager::ensureServerRunning()) {
        throw HttpTransportError(HttpTransportError::Kind::Connection, kCannotReach);
    }
    // The base address is read again: the check may have found another port.
    co_return co_await sendHttp(buildRequest(call, options));
}

// An empty body counts as an empty object; other content that is not a JSON object ends in
// ApiFormatError.
QJsonObject decodeAnswer(const QByteArray& body) {
    if (body.isEmpty()) {
        return {};
    }
    // Stateless makes a character cut off at the end of the body an error instead of keeping it
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError()) {
        throw ApiFormatError(QStringLiteral("The Veltmark server's answer is not valid UTF-8."));
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw ApiFormatError(QStringLiteral("The Veltmark server's answer is not valid JSON."));
    }
    // Valid JSON of another shape, such as the array [1], gets this far and is refused here.
    if (!doc.isObject()) {
        throw ApiFormatError(QStringLiteral("The Veltmark server's answer is not a JSON object."));
    }
    return doc.object();
}

} // namespace api
