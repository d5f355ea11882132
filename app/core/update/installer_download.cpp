/*
 * Streams one http or https answer into a newly created file and turns the outcome into a plain
 * return or a thrown std::runtime_error. The coroutine checks the address, creates the file and
 * sends the request, then waits for the reply to finish while handlers on the reply write the
 * pieces and enforce the limits. A handler cannot throw to the coroutine's caller, so it notes the
 * cause in the shared Transfer and aborts the reply, which ends the wait. The coroutine then picks
 * the first cause that applies and removes the file if there is one.
 */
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
    // What the reply's handlers and this coroutine share: the handlers hold
    // it themselves, never a reference into this coroutine's frame.
    struct Transfer {
        explicit Transfer(const QString& path)
            : file(path) {}
        QFile file;
        qint64 received = 0;
        // Set by a handler just before it aborts the reply. It is kept apart from the reply's own
        // error, which after abort() says only that the operation was cancelled.
        QString failure;
        bool timedOut = false;
    };
    const auto transfer = std::make_shared<Transfer>(request.path);
    QFile& file = transfer->file;
    // NewOnly makes the open fail when the path is already taken. The throw below then leaves that
    // existing file untouched, since removal happens only at the end.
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

    auto* headLimit = new QTimer(reply);
    headLimit->setSingleShot(true);
    QObject::connect(headLimit, &QTimer::timeout, reply, [transfer, reply] {
        transfer->timedOut = true;
        reply->abort();
    });
    headLimit->start(request.connectLimit);
    // A valid status code means the head has arrived, so the limit ends here and a slow body may
    // take as long as it needs.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, headLimit, [headLimit, reply] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            headLimit->stop();
        }
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        const QString next = target.scheme().toLower();
        if (next != QLatin1String("http") && next != QLatin1String("https")) {
            reply->abort();
        }
    });

    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [transfer, reply, maxBytes = request.maxBytes, progress = request.progress,
                      assumedBytes = request.assumedBytes] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status <= 399) {
            reply->readAll();
            return; // a redirect's own body
        }
        const QByteArray piece = reply->readAll();
        // Counted before writing, so the piece that crosses the limit never reaches the file. With
        // a limit of 4096, a piece of 200 after 4000 received makes 4200 and fails; exactly 4096
        // passes.
        transfer->received += piece.size();
        if (maxBytes && transfer->received > *maxBytes) {
            transfer->failure = QStringLiteral("The download is larger than expected.");
            reply->abort();
            return;
        }
        if (transfer->file.write(piece) != piece.size()) {
            transfer->failure = QStringLiteral("Could not write the download: ") + transfer->file.errorString();
            reply->abort();
            return;
        }
        if (progress) {
            // A missing length reads as 0, and the assumed size takes its place: 15000000 bytes of
            // an assumed 30000000 report 0.5. The clamp keeps the fraction at 1 when the body
            // outgrows the assumption.
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            const double total = declared > 0 ? static_cast<double>(declared) : assumedBytes;
            progress(std::clamp(static_cast<double>(transfer->received) / total, 0.0, 1.0));
        }
    });

    // A reply that has already finished will not send the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    headLimit->stop();
    // The results are copied out first, because deleting the manager also deletes the reply, its
    // child.
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    manager.reset();

    // From the most exact cause to the most general. A handler's abort and a status such as 404
    // also show up as a network error, so that error is asked last. Status 0 means no HTTP answer
    // came at all.
    QString failure = transfer->failure;
    if (failure.isEmpty() && transfer->timedOut) {
        failure = QStringLiteral("The download server did not answer in time.");
    }
    if (failure.isEmpty() && status != 0 && (status < 200 || status > 299)) {
        failure = QStringLiteral("The download server answered with status %1.").arg(status);
    }
    if (failure.isEmpty() && error != QNetworkReply::NoError) {
        failure = QStringLiteral("The download failed: ") + errorString;
    }
    // Writes are buffered, so a full disk may show only when the rest is flushed.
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
