#include "app/core/update/installer_download.hpp"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace update_download {

QCoro::Task<void> downloadToFile(DownloadRequest request) {
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw std::runtime_error("The download address is not an http or https address.");
    }
    QFile file(request.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw std::runtime_error("Could not create the download file: " + file.errorString().toStdString());
    }

    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setRawHeader("cache-control", "no-cache, no-store");
    QNetworkReply* reply = manager->get(networkRequest);

    QString failure;
    bool timedOut = false;
    QTimer headLimit;
    headLimit.setSingleShot(true);
    QObject::connect(&headLimit, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    headLimit.start(request.connectLimit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &headLimit, [&headLimit, reply] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            headLimit.stop();
        }
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        const QString next = target.scheme().toLower();
        if (next != QLatin1String("http") && next != QLatin1String("https")) {
            reply->abort();
        }
    });

    qint64 received = 0;
    const auto reportProgress = [&] {
        if (!request.progress) {
            return;
        }
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const double total = declared > 0 ? static_cast<double>(declared) : request.assumedBytes;
        request.progress(std::clamp(static_cast<double>(received) / total, 0.0, 1.0));
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status <= 399) {
            reply->readAll();
            return; // a redirect's own body
        }
        const QByteArray piece = reply->readAll();
        received += piece.size();
        if (request.maxBytes && received > *request.maxBytes) {
            failure = QStringLiteral("The download is larger than expected.");
            reply->abort();
            return;
        }
        if (file.write(piece) != piece.size()) {
            failure = QStringLiteral("Could not write the download: ") + file.errorString();
            reply->abort();
            return;
        }
        reportProgress();
    });

    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    headLimit.stop();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    manager.reset();

    if (failure.isEmpty() && timedOut) {
        failure = QStringLiteral("The download server did not answer in time.");
    }
    if (failure.isEmpty() && status != 0 && (status < 200 || status > 299)) {
        failure = QStringLiteral("The download server answered with status %1.").arg(status);
    }
    if (failure.isEmpty() && error != QNetworkReply::NoError) {
        failure = QStringLiteral("The download failed: ") + errorString;
    }
    if (failure.isEmpty() && !file.flush()) {
        failure = QStringLiteral("Could not write the download: ") + file.errorString();
    }
    file.close();
    if (!failure.isEmpty()) {
        file.remove();
        throw std::runtime_error(failure.toStdString());
    }
}

} // namespace update_download
