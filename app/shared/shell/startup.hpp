#pragma once

// The app's preparation before its window opens: read the saved session,
// append the boot line to `app_startup.log`, and wait until a local back end
// answers or the cloud address has been chosen.

#include "app/core/auth/ui/models/auth_models.hpp"

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace Startup {

/// `app_startup.log` in the app's data folder; creates no folder.
QString bootLogPath();

/// The log's time stamp: "2025-01-31 08:05:09.123", with three more digits
/// when the microseconds within the millisecond are not zero.
QString formatBootTime(const QDateTime& local, int microsecondsWithinMillisecond);
QString bootTimeNow();

/// The text after "Boot: ": "session=NULL" or "session=FOUND (" + name + ")".
QString bootSessionText(const std::optional<SavedSession>& session);

/// Appends one UTF-8 line; false with `error` set when the file cannot be written.
bool appendLogLine(const QString& path, const QString& line, QString* error = nullptr);

/// Steps 2 to 6 of the start: the session read (which creates the data
/// folder), the boot line (or the error line), and the back-end check.
QCoro::Task<std::optional<SavedSession>> prepare();

} // namespace Startup
