#pragma once

// Streams one download to a file, piece by piece, so an installer is never
// held whole in memory.

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace update_download {

struct DownloadRequest {
    QUrl url;
    /// A new file, created readable by its owner only; it must not exist.
    QString path;
    /// The answer's head must have arrived by then; the transfer itself has
    /// no limit.
    std::chrono::milliseconds connectLimit{15000};
    /// The download fails once it passes this size.
    std::optional<qint64> maxBytes;
    /// Called after each piece with the fraction received (0 to 1).
    std::function<void(double)> progress;
    /// The fraction's divisor when the answer declares no length.
    double assumedBytes = 30000000.0;
};

/// Downloads the address into the file. Redirects are followed, but never
/// from https to http, and only to http or https addresses. Throws
/// std::runtime_error when the connection fails, the answer is not a
/// success, or the file cannot be written; the partial file is then removed.
QCoro::Task<void> downloadToFile(DownloadRequest request);

} // namespace update_download
