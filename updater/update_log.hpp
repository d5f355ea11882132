#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltmark::updater {

/// "updater.log" in the folder Veltmark under the local application-data folder
/// (the temporary folder when there is none).
std::filesystem::path logFilePath();

/// Writes each line to the log file and to standard output; without a log file,
/// to standard error only. A refused write never stops the caller.
class UpdateLog {
public:
    UpdateLog() = default;
    ~UpdateLog();
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    /// Makes the log folder and opens `updater.log` for appending. On failure
    /// returns the reason and leaves the log writing to standard error.
    std::string setupLogging();

    void line(std::string_view message);

    /// Closes the log file; later lines go to standard error.
    void close();

private:
    int m_fd = -1;
};

/// An elapsed time as "1m2.5s", "48.0021s" or "350ms".
std::string formatElapsed(std::chrono::nanoseconds elapsed);

} // namespace veltmark::updater
