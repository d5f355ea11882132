/*
 * Replaces a file's content in one step, so its path holds either the old content or all of the
 * new.
 */
#include "app/shared/utils/saved_file.hpp"

#include <QSaveFile>

#include <stdexcept>

#include <unistd.h>

namespace output {

void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Flush hands Qt's buffer to the system before fsync forces it to disk; without commit, the
    // temporary file is dropped.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
                         ::fsync(file.handle()) == 0;
    if (!written || !file.commit()) {
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
    }
}

} // namespace output
