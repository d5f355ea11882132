#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The few process operations the updater needs: wait for and stop the app by
// its process id, stop an installation's running programs, run the installer
// and start the app again.
namespace veltmark::updater {

/// Results of a wait, numbered as the log lines show them.
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitTimeout = 0x102;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;

/// A process pinned by its id, so a reused id never redirects a wait or a signal.
class ProcessHandle {
public:
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ~ProcessHandle();

    /// Opens the process `pid`; fails when it does not exist (any more).
    static ProcessHandle open(std::int64_t pid, std::string& error);

    bool valid() const { return m_pid > 0; }

    /// Waits until the process ends: kWaitObject0 when it did, kWaitTimeout when
    /// it still runs after `timeout`, kWaitFailed (with `error`) when the wait broke.
    std::uint32_t wait(std::chrono::milliseconds timeout, std::string& error) const;

    /// Asks the process to end (SIGTERM), gives it `grace`, then kills it
    /// (SIGKILL) and gives it `grace` again to be gone.
    void terminate(std::chrono::milliseconds grace) const;

    /// Kills the process at once (SIGKILL).
    bool kill() const;

private:
    ProcessHandle(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    bool signal(int sig) const;

    pid_t m_pid = 0;
    int m_pidfd = -1; // -1 where the kernel offers no pidfd; then the id alone is used
};

/// Kills (SIGKILL) every process of this user whose program is one of
/// `executables`. Returns the ids of the processes it stopped.
std::vector<pid_t> stopProcessesRunning(const std::vector<std::filesystem::path>& executables);

struct RunOutcome {
    bool ok = false;
    /// Why the run failed: the start error, "exit status N" or "signal: ...".
    std::string error;
};

/// Runs the program open at `fd` (whose path is `path`) with the single
/// argument `argument`, and waits for it without a time limit.
RunOutcome runOpenProgramAndWait(int fd, const std::filesystem::path& path, const std::string& argument);

/// Starts `program` with no arguments in `workingDir`, in a session of its own,
/// not waited for and outliving this process. Returns the error, or an empty
/// text when the program was started.
std::string startDetached(const std::filesystem::path& program, const std::filesystem::path& workingDir);

/// Reopens standard input, output and error on /dev/null where they are
/// closed, so that no file opened later takes their place.
void ensureStandardStreams();

} // namespace veltmark::updater
