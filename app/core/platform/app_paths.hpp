#pragma once

// Where the app keeps its own files on this platform.

#include <QString>

namespace AppPaths {

/// The local application-data folder, decided as the back end decides it:
/// LOCALAPPDATA when set, else XDG_DATA_HOME, else ~/.local/share. Empty when
/// none can be found.
QString localAppDataRoot();

/// The folder `Veltmark` under the local application-data folder (the current
/// working directory stands in when there is none). Created, with its
/// parents, when `create` is set; a failure to create it is ignored.
QString veltmarkDataDir(bool create = true);

/// The user's Documents folder, created when missing. Empty when it cannot be
/// resolved or created.
QString documentsDir();

/// The folder of the running executable; empty when unknown.
QString executableDir();

} // namespace AppPaths
