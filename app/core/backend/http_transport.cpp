#include "app/core/backend/http_transport.hpp"

#include "app/core/backend/api_errors.hpp"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace api {

namespace {

bool isHttpLevelError(QNetworkReply::NetworkError error) {
    // Errors that only describe the status of a complete answer (Qt reports
    // a 400 as an invalid operation of the protocol).
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

bool isProtocolError(QNetworkReply::NetworkError error) {
    return error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure;
}

} // namespace

QCoro::Task<HttpAnswer> sendHttp(HttpRequest request) {
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw HttpTransportError(HttpTransportError::Kind::Connection,
                                 QStringLiteral("No valid server address: \"%1\".").arg(request.url.toString()));
    }

    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }

    QNetworkReply* reply = request.body
        ? manager->sendCustomRequest(networkRequest, request.method, *request.body)
        : manager->sendCustomRequest(networkRequest, request.method);

    bool timedOut = false;
    bool connected = false;
    QTimer stageTimer;
    stageTimer.setSingleShot(true);
    QObject::connect(&stageTimer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    stageTimer.start(request.connectLimit);

    // The connection is open once the request starts going out; from then on
    // the answer limit runs until the head of the answer is in.
    auto onConnected = [&connected, &stageTimer, &request] {
        if (!connected) {
            connected = true;
            stageTimer.start(request.answerLimit);
        }
    };
    QObject::connect(reply, &QNetworkReply::requestSent, &stageTimer, onConnected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &stageTimer, [onConnected](qint64 sent, qint64) {
        if (sent > 0) {
            onConnected();
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &stageTimer, [&stageTimer, reply] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            stageTimer.stop();
        }
    });

    QTimer totalTimer;
    if (request.totalLimit) {
        totalTimer.setSingleShot(true);
        QObject::connect(&totalTimer, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        totalTimer.start(*request.totalLimit);
    }

    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    stageTimer.stop();
    totalTimer.stop();

    if (timedOut) {
        throw ApiTimeoutError();
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpAnswer answer;
    answer.status = status.isValid() ? status.toInt() : 0;
    answer.body = reply->readAll();
    const QString errorString = reply->errorString();
    // Closing the manager drops its connections.
    reply->deleteLater();
    manager.reset();
    if (error == QNetworkReply::NoError || (status.isValid() && isHttpLevelError(error))) {
        co_return answer;
    }
    // A peer that answers with something other than HTTP looks to Qt like a
    // closed connection (it tries again, then gives up) and is reported as
    // unreachable; what breaks once an answer's head is in is a protocol error.
    if (isProtocolError(error) || status.isValid()) {
        throw HttpTransportError(HttpTransportError::Kind::Protocol, errorString);
    }
    throw HttpTransportError(HttpTransportError::Kind::Connection, errorString);
}

} // namespace api
