/*
 * Runs a sign-in as one shared Attempt that ties a loopback listener, a time limit and a pending
 * result together. authenticate() builds the attempt, publishes its address, opens the browser and
 * awaits the result; the listener passes requests through handleRequest() to answerCallback(),
 * which settles it. Timeout, listener failure and cancel() settle the same result, and the first
 * outcome stands. m_attempt names the current attempt, so delayed callbacks compare against it
 * before they cancel. After a callback the listener stays open for a short delay so that the
 * browser can fetch its page.
 */
#include "app/core/auth/ui/services/browser_auth_service.hpp"

#include "app/core/auth/ui/services/desktop_browser.hpp"
#include "app/core/auth/ui/services/loopback_listener.hpp"
#include "app/core/auth/ui/services/pending_result.hpp"
#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/http_transport.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

const QString BrowserAuthService::kCancelled = QStringLiteral("Authentication was cancelled.");
const QString BrowserAuthService::kTimedOut = QStringLiteral("Browser authentication timed out. Please try again.");
const QString BrowserAuthService::kNoToken = QStringLiteral("No access token received from authentication server.");
const QString BrowserAuthService::kStateMismatch =
    QStringLiteral("The sign-in answer does not belong to this sign-in attempt.");

// m_text is built from m_message because the parameter has already been moved from. This relies on
// m_message being declared first in the class, as members are initialised in declaration order.
BrowserAuthError::BrowserAuthError(QString message, QStringView prefix)
    : m_message(std::move(message))
    , m_text((prefix.toString() + m_message).toUtf8()) {}

// What belongs to one sign-in. The listener and timer callbacks hold it weakly, while a running
// answerCallback() holds it strongly, so it can outlive a cancel() with timer and listener already
// null.
struct BrowserAuthService::Attempt {
    PendingResult<QString> result;
    std::unique_ptr<LoopbackListener> listener;
    std::unique_ptr<QTimer> timer;
    QString state;
    QString webBase;
    quint16 port = 0;
    bool closing = false;

    // Leaves both pointers null, so a second call does nothing. Code that may run after a cancel
    // has to test timer before using it, as authenticate() and finishAttempt() do.
    void release() {
        if (timer) {
            timer->stop();
            // Released from inside its own timeout at times.
            timer.release()->deleteLater();
        }
        if (listener) {
            listener->close();
            // The listener may be in the middle of handing over a request.
            listener.release()->deleteLater();
        }
    }
};

namespace {

QString encode(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

/// The UTF-8 text of a body, or a failure for malformed bytes.
QJsonObject decodeObject(const QByteArray& body) {
    // Stateless makes a sequence cut off at the end of the body an error instead of holding it
    // back for a next call. hasError() tells something only after the conversion to QString has
    // run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError()) {
        throw std::runtime_error("FormatException: the answer is not valid UTF-8");
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error("FormatException: " + error.errorString().toStdString());
    }
    if (!doc.isObject()) {
        throw std::runtime_error("the answer is not a JSON object");
    }
    return doc.object();
}

QString errorTextOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

/// Trades a Google authorization code for a session token through the back end.
QCoro::Task<QString> exchangeGoogleCode(QString webBase, QString code, quint16 port, std::chrono::milliseconds limit) {
    QJsonObject payload;
    payload.insert(QStringLiteral("code"), code);
    payload.insert(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:%1/callback").arg(port));
    api::HttpRequest request;
    request.method = "POST";
    request.url = QUrl(webBase + QStringLiteral("/api/auth/google/exchange"));
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "application/json"}};
    request.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // The attempt's own timer bounds the wait.
    request.answerLimit = limit;

    // Two kinds of failure are kept apart. fault covers transport errors and unreadable answers
    // and gets a prefix; refusal is the back end's own message and is thrown outside the try
    // block, so it stays without one.
    std::exception_ptr fault;
    QString token;
    std::optional<QString> refusal;
    try {
        const api::HttpAnswer answer = co_await api::sendHttp(request);
        // Parsed before the status is looked at, so an error answer that is not a JSON object,
        // such as a plain-text 502, is reported as a fault and not as a refusal.
        const QJsonObject json = decodeObject(answer.body);
        if (answer.status >= 200 && answer.status <= 299) {
            const QJsonValue value = json.value(QLatin1String("access_token"));
            // A missing or null access_token passes and becomes an empty string, which
            // answerCallback() reports as kNoToken. A number or an object throws.
            if (!value.isUndefined() && !value.isNull() && !value.isString()) {
                throw std::runtime_error("access_token is not a text");
            }
            token = value.toString();
        } else {
            const QJsonValue message = json.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
            refusal = message.isString() && !message.toString().isEmpty()
                ? message.toString()
                : QStringLiteral("Google authentication exchange failed");
        }
    } catch (...) {
        fault = std::current_exception();
    }
    if (fault) {
        throw BrowserAuthStateError(QStringLiteral("Failed to exchange Google authorization code: ") + errorTextOf(fault));
    }
    if (refusal) {
        throw BrowserAuthStateError(*refusal);
    }
    co_return token;
}

} // namespace

BrowserAuthService::BrowserAuthService(QObject* parent)
    : QObject(parent) {}

BrowserAuthService::~BrowserAuthService() {
    cancel();
}

QString BrowserAuthService::generateRandomState() {
    QByteArray bytes(24, Qt::Uninitialized);
    // system() draws from the operating system's random source. 24 bytes encode to 24 / 3 * 4 = 32
    // characters, so no padding arises, and none of them needs escaping in a query.
    for (char& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString BrowserAuthService::resolveBaseWebUrl() {
    QString base = BackendProcessManager::activeApiBaseUrl();
    // A base ending in :8090/api comes back ending in :8090. One without that ending is returned
    // unchanged.
    if (base.endsWith(QLatin1String("/api"))) {
        base.chop(4);
    }
    return base;
}

QString BrowserAuthService::signInAddress(const QString& webBase, BrowserAuthProvider provider, AuthMode mode,
                                          quint16 port, const QString& state, const std::optional<QString>& email) {
    QString path;
    // Items are joined in the order they are appended. The Google page gets just these two; for
    // the other pages, mode follows, and then the trimmed email unless it is missing or blank.
    QStringList query{QStringLiteral("port=") + QString::number(port), QStringLiteral("state=") + encode(state)};
    if (provider == BrowserAuthProvider::google) {
        path = QStringLiteral("/auth/google/login");
    } else {
        const QString modeName = mode == AuthMode::signup ? QStringLiteral("signup") : QStringLiteral("login");
        path = QStringLiteral("/auth/") + modeName;
        query.append(QStringLiteral("mode=") + modeName);
        if (email && !email->trimmed().isEmpty()) {
            query.append(QStringLiteral("email=") + encode(email->trimmed()));
        }
    }
    return webBase + path + QLatin1Char('?') + query.join(QLatin1Char('&'));
}

bool BrowserAuthService::stateMatches(const QString& received, const QString& expected) {
    // Without this, an empty expected state would equal the empty string that answerCallback()
    // puts in for a missing one.
    if (expected.isEmpty()) {
        return false;
    }
    if (received == expected) {
        return true;
    }
    if (received.contains(QLatin1Char('='))) {
        return false;
    }
    // By default Qt skips characters outside the alphabet, so several spellings would decode to
    // one state. The abort flag turns such a character into a failure.
    const auto decoded = QByteArray::fromBase64Encoding(
        received.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject()) {
        return false;
    }
    const QJsonValue inner = doc.object().value(QLatin1String("state"));
    return inner.isString() && inner.toString() == expected;
}

QCoro::Task<QString> BrowserAuthService::authenticate(std::optional<QString> email, AuthMode mode,
                                                      BrowserAuthProvider provider) {
    cancel();
    // No local back end and no cloud address: there is no sign-in page to
    // open, and nothing would ever call back.
    const QString webBase = resolveBaseWebUrl();
    if (!DesktopBrowser::isWebAddress(webBase)) {
        throw BrowserAuthUnavailable(api::kCannotReach);
    }
    auto attempt = std::make_shared<Attempt>();
    m_state = generateRandomState();
    attempt->state = m_state;
    const PendingResult<QString> result = attempt->result;

    // The attempt owns the listener and the timer, so a strong pointer in their callbacks would
    // form a cycle that keeps all of them alive.
    std::weak_ptr<Attempt> weak = attempt;
    attempt->listener = std::make_unique<LoopbackListener>([this, weak](const LoopbackRequest& request) {
        if (auto live = weak.lock()) {
            handleRequest(live, request);
        }
    });
    QString error;
    // A throw here leaves m_attempt unset, and the half-built attempt is destroyed with its last
    // pointer. That is why the member is assigned only after the listener runs.
    if (!attempt->listener->listen(m_options.listenPort, &error)) {
        throw BrowserAuthStateError(QStringLiteral("Failed to start local loopback authentication listener: ") + error);
    }
    connect(attempt->listener.get(), &LoopbackListener::failed, this, [this, weak](const QString& message) {
        auto live = weak.lock();
        if (!live) {
            return;
        }
        if (live->timer) {
            live->timer->stop();
        }
        // Has to come before cancel(), whose kCancelled would otherwise become the outcome. The
        // timeout handler keeps the same order.
        live->result.fail(std::make_exception_ptr(std::runtime_error(message.toStdString())));
        if (m_attempt == live) {
            cancel();
        }
    });
    attempt->port = attempt->listener->port();
    attempt->webBase = webBase;
    attempt->timer = std::make_unique<QTimer>();
    attempt->timer->setSingleShot(true);
    connect(attempt->timer.get(), &QTimer::timeout, this, [this, weak] {
        auto live = weak.lock();
        if (!live) {
            return;
        }
        live->result.fail(std::make_exception_ptr(BrowserAuthTimeout(kTimedOut)));
        if (m_attempt == live) {
            cancel();
        }
    });
    m_attempt = attempt;

    // The browser may not start, whatever its opener reports: the page shows
    // the address so the person can open it in any browser of this machine,
    // and the attempt listens until its time limit either way.
    const QString address = signInAddress(attempt->webBase, provider, mode, attempt->port, attempt->state, email);
    emit waitingAt(address);
    QPointer<BrowserAuthService> self(this);
    co_await DesktopBrowser::open(address);
    // A newer attempt or the page's close may have ended this one meanwhile.
    if (self && m_attempt == attempt && attempt->result.isPending() && attempt->timer) {
        // The limit counts from here, so the time spent opening the browser is not part of it. If
        // a callback settled the result before the opener returned, no timer is started.
        attempt->timer->start(m_options.timeout);
    }
    // Lets the attempt go while the coroutine waits on its own copy of the result. The service is
    // not touched after this point, as it may be gone when the result arrives.
    attempt.reset();
    co_return co_await result.result();
}

void BrowserAuthService::cancel() {
    // Taken out of the member first, so a nested call finds no current attempt. The port is
    // released before the failure is reported. On a settled result the failure changes nothing,
    // which lets finishAttempt() close through this method too.
    std::shared_ptr<Attempt> attempt = std::move(m_attempt);
    m_attempt.reset();
    if (!attempt) {
        return;
    }
    attempt->release();
    attempt->result.fail(std::make_exception_ptr(BrowserAuthStateError(kCancelled)));
}

void BrowserAuthService::handleRequest(const std::shared_ptr<Attempt>& attempt, const LoopbackRequest& request) {
    if (request.path() != QLatin1String("/callback")) {
        request.respond(404, "text/plain; charset=utf-8", "Not found");
        return;
    }
    // The returned task is dropped and the coroutine runs on by itself. It takes the attempt and
    // the request by value so that both live on in its frame during the exchange.
    answerCallback(attempt, request);
}

QCoro::Task<void> BrowserAuthService::answerCallback(std::shared_ptr<Attempt> attempt, LoopbackRequest request) {
    const std::optional<QString> error = request.value(QStringLiteral("error"));
    QString token = request.value(QStringLiteral("token")).value_or(QString());
    const QString code = request.value(QStringLiteral("code")).value_or(QString());
    const QString state = request.value(QStringLiteral("state")).value_or(QString());

    // Checked before the error, token or code is acted on. A missing state fails like a wrong one,
    // and either ends the attempt.
    if (!stateMatches(state, attempt->state)) {
        request.respond(200, "text/html; charset=utf-8", callbackResponseHtml(false));
        attempt->result.fail(std::make_exception_ptr(BrowserAuthStateError(kStateMismatch)));
        finishAttempt(attempt);
        co_return;
    }

    std::exception_ptr exchangeFailure;
    // A later callback can no longer change the result, so its code is not
    // traded for a session nobody would use.
    if (token.isEmpty() && !code.isEmpty() && attempt->result.isPending()) {
        QPointer<BrowserAuthService> self(this);
        try {
            token = co_await exchangeGoogleCode(attempt->webBase, code, attempt->port, m_options.timeout);
        } catch (...) {
            exchangeFailure = std::current_exception();
        }
        // The service was deleted during the exchange. Its destructor has already settled the
        // result through cancel().
        if (!self) {
            co_return;
        }
    }

    // Page and result are judged separately. An error key alone gives the failure page, while the
    // result needs an error with text to fail: error=&token=t shows the failure page and still
    // yields t.
    const bool success = !error.has_value() && !token.isEmpty() && !exchangeFailure;
    request.respond(200, "text/html; charset=utf-8", callbackResponseHtml(success));
    if (exchangeFailure) {
        attempt->result.fail(exchangeFailure);
    } else if (error && !error->isEmpty()) {
        attempt->result.fail(std::make_exception_ptr(BrowserAuthStateError(*error)));
    } else if (!token.isEmpty()) {
        attempt->result.complete(token);
    } else {
        attempt->result.fail(std::make_exception_ptr(BrowserAuthStateError(kNoToken)));
    }
    finishAttempt(attempt);
}

void BrowserAuthService::finishAttempt(const std::shared_ptr<Attempt>& attempt) {
    if (attempt->timer) {
        attempt->timer->stop();
    }
    DesktopBrowser::bringAppToForeground();
    if (attempt->closing) {
        return;
    }
    attempt->closing = true;
    // The weak pointer and the comparison with m_attempt keep this delayed close from cancelling a
    // newer attempt that has taken the place of this one.
    std::weak_ptr<Attempt> weak = attempt;
    QTimer::singleShot(m_options.closeDelay, this, [this, weak] {
        auto live = weak.lock();
        if (live && m_attempt == live) {
            cancel();
        }
    });
}

QByteArray BrowserAuthService::callbackResponseHtml(bool success) {
    const QByteArray outcome = success ? "Successful" : "Failed";
    const QByteArray mark = success
        ? R"(<div class="mark ok"><svg viewBox="0 0 24 24" width="28" height="28"><path d="M5 12.5l4.5 4.5L19 7.5" fill="none" stroke="#22C55E" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/></svg></div>)"
        : R"(<div class="mark fail"><svg viewBox="0 0 24 24" width="28" height="28"><path d="M7 7l10 10M17 7L7 17" fill="none" stroke="#EF4444" stroke-width="2.5" stroke-linecap="round"/></svg></div>)";
    const QByteArray heading = success ? "Signed in successfully" : "Sign in failed";
    const QByteArray text = success ? "You're all set! You can close this tab and return to Veltmark."
                                    : "Unable to complete sign-in. Please return to the app and try again.";
    const QByteArray script = success ? "<script>setTimeout(function () { window.close(); }, 1200);</script>" : "";
    // A raw string ends at the first closing parenthesis followed by a double quote, so markup
    // added here must not contain that pair, as an attribute ending in a function call would.
    return R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Veltmark - Authentication )" + outcome + R"(</title>
<style>
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0F0F0F;color:#EDEDED;font-family:Inter,"Segoe UI",Roboto,sans-serif}
.card{background:#171717;border:1px solid #2A2A2A;border-radius:8px;padding:32px;max-width:360px;text-align:center}
.brand{display:flex;align-items:center;justify-content:center;gap:8px;font-weight:600;margin-bottom:24px}
.mark{width:56px;height:56px;border-radius:50%;display:flex;align-items:center;justify-content:center;margin:0 auto 16px}
.ok{background:rgba(34,197,94,.15)}.fail{background:rgba(239,68,68,.15)}
h1{font-size:18px;margin:0 0 8px}p{color:#A3A3A3;font-size:14px;line-height:1.5;margin:0}
</style></head><body><div class="card">
<div class="brand"><svg viewBox="0 0 24 24" width="24" height="24"><rect width="24" height="24" rx="6" fill="#2563EB"/><path d="M6 7l6 11 6-11" fill="none" stroke="#fff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></svg>Veltmark</div>
)" + mark + "\n<h1>" + heading + "</h1>\n<p>" + text + "</p>\n</div>" + script + "</body></html>\n";
}
