#pragma once

// Files the app hands to the user are written whole or not at all.

#include <QByteArray>
#include <QString>

namespace output {

/// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
/// renames it over `path`. Throws std::runtime_error with the reason; no
/// partial file is left behind.
void writeWhole(const QString& path, const QByteArray& bytes);

} // namespace output
