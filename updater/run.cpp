/*
 * Carries out one update from start to end and logs each stage. runUpdate first refuses a missing
 * installer, before anything is stopped. It then waits for the parent, kills the installation's
 * programs, verifies and runs the installer, starts the app again and removes the download. This
 * order matters: files must be free before the installer replaces them, and the app must start
 * from the result. A failure in a later stage is logged and the sequence goes on, so the app is
 * started again even when the installer was refused.
 */
#include "updater/run.hpp"

#include "updater/command_line.hpp"
#include "updater/paths.hpp"
#include "updater/process.hpp"
#include "updater/update_log.hpp"
#include "updater/verify/update_verify.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltmark::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "[Veltmark_Updater] ";
constexpr std::string_view kBanner = "==================================================";
constexpr const char* kSilentArgument = "/S";
constexpr const char* kServerFileName = "server";

// Owns one descriptor and closes it at the end of the scope. Copying is forbidden because two
// owners would close the same number twice; a negative value stands for a failed open.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { if (m_fd >= 0) ::close(m_fd); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string hex(std::uint32_t value)
{
    char text[16];
    // The longest value, FFFFFFFF, takes 8 characters and the terminator. kWaitTimeout comes out
    // as "102", to which the caller adds "0x".
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Waits for the app to end and stops it when it does not. Returns the handle
// of the process when one could be opened, kept until the end of the run.
std::optional<ProcessHandle> waitForParent(std::int64_t pid, const Timings& timings, UpdateLog& log)
{
    const std::string id = std::to_string(pid);
    log.line(std::string(kTag) + "Waiting for parent process " + id + " to terminate...");
    std::string error;
    ProcessHandle handle = ProcessHandle::open(pid, error);
    // A parent that has already ended is the normal fast case, so the run goes on without a
    // handle.
    if (!handle.valid()) {
        log.line(std::string(kTag) + "OpenProcess for PID " + id + " returned error (may already be terminated): " + error);
        return std::nullopt;
    }
    std::uint32_t result = handle.wait(timings.parentWait, error);
    // A broken wait is treated like a timeout: nothing shows that the app has ended, so it is
    // stopped.
    if (result == kWaitFailed || result == kWaitTimeout) {
        log.line(std::string(kTag) + "Parent process " + id + " did not exit in " + formatElapsed(timings.parentWait)
                 + " (result: 0x" + hex(result) + "). Forcing termination...");
        // The grace applies once after SIGTERM and once more after SIGKILL, so with 1000 ms this
        // takes up to about 2 seconds.
        handle.terminate(timings.afterTerminate);
    } else if (result == kWaitObject0) {
        log.line(std::string(kTag) + "Parent process " + id + " terminated cleanly.");
    }
    return handle;
}

void stopInstallation(const Options& options, const Timings& timings, UpdateLog& log)
{
    log.line(std::string(kTag) + "Ensuring all backend and Veltmark processes are stopped...");
    // Only this installation's programs are stopped: a program of the same
    // name elsewhere, or another user's, is none of the updater's business.
    fs::path dir = installationDir(options);
    std::vector<fs::path> programs;
    for (const char* name : {kServerFileName, kAppFileName}) {
        std::error_code ec;
        // The path must look like the one the kernel reports for a running program, absolute and
        // with links resolved. The weak form also accepts a name that does not exist, so an absent
        // server is no error.
        fs::path program = fs::weakly_canonical(fs::absolute(dir / name), ec);
        if (!ec)
            programs.push_back(program);
    }
    stopProcessesRunning(programs);
    // stopProcessesRunning sends its signals without waiting, so this pause gives the killed
    // programs time to go and release their files. It is spent even when none was found.
    std::this_thread::sleep_for(timings.afterStop);
}

// Checks the installer's signature and runs it through the very file that was
// checked, so that nothing swapped in after the check is started.
void runInstaller(const fs::path& installer, const std::optional<update::PublicKey>& key, UpdateLog& log)
{
    FileDescriptor fd(::open(installer.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    update::VerifyResult verified;
    // A failed open and a missing key only fill in a reason here; both end in the shared refusal
    // below.
    if (fd.get() < 0) {
        verified.reason = std::string("cannot open it: ") + std::strerror(errno);
    } else if (key) {
        // The check reads through the descriptor that is later executed, not through the path,
        // which could name another file by then.
        verified = update::verifyOpenFile(fd.get(), update::signaturePathFor(installer), *key);
    } else {
        verified.reason = "this build has no valid update key";
    }
    if (!verified) {
        log.line(std::string(kTag) + "[ERROR] Installer signature check failed for " + installer.string() + ": "
                 + verified.reason + ". The installer was not run.");
        // Only this stage ends here; runUpdate still starts the installed app again.
        return;
    }

    log.line(std::string(kTag) + "Executing installer in silent mode: " + installer.string() + " " + kSilentArgument);
    auto started = std::chrono::steady_clock::now();
    // There is no time limit, so an installer that hangs holds up the relaunch as well.
    RunOutcome outcome = runOpenProgramAndWait(fd.get(), installer, kSilentArgument);
    std::string elapsed = formatElapsed(std::chrono::steady_clock::now() - started);
    if (outcome.ok)
        log.line(std::string(kTag) + "Installer completed successfully in " + elapsed + ".");
    else
        log.line(std::string(kTag) + "[ERROR] Installer returned error after " + elapsed + ": " + outcome.error);
}

void relaunch(const Options& options, UpdateLog& log)
{
    fs::path target = chooseTargetExecutable(options);
    log.line(std::string(kTag) + "Checking target executable: " + target.string());
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        log.line(std::string(kTag) + "[WARNING] Target executable not found at " + target.string() + ": stat "
                 + target.string() + ": " + std::strerror(errno));
        return;
    }
    log.line(std::string(kTag) + "Relaunching application via ShellExecute: " + target.string());
    // The app starts in its own folder, so its path must not depend on ours.
    std::error_code ec;
    // startDetached changes into the program's folder before the exec. A relative "app/Veltmark"
    // would then be looked up as "app/app/Veltmark".
    fs::path program = fs::absolute(target, ec);
    if (ec)
        program = target;
    std::string error = startDetached(program, program.parent_path());
    if (error.empty())
        log.line(std::string(kTag) + "Application launched successfully via ShellExecute.");
    else
        log.line(std::string(kTag) + "ShellExecute error (" + error
                 + "). The application was not restarted; start it by hand.");
}

// The installer is deleted only from the private folder the app downloaded
// it to; anywhere else it may be a file the user keeps.
void deleteInstaller(const fs::path& installer)
{
    // The folder is judged now and not at the start. The signature file goes together with the
    // installer, since it is of no use alone.
    if (!liesInPrivateTempFolder(installer))
        return;
    ::unlink(installer.c_str());
    ::unlink(update::signaturePathFor(installer).c_str());
}

} // namespace

int runUpdate(const Options& options, const Timings& timings, const std::optional<update::PublicKey>& key,
              UpdateLog& log)
{
    log.line(kBanner);
    log.line(std::string(kTag) + "Out-of-Process Update Controller started (PID: " + std::to_string(::getpid()) + ")");
    if (!options.version.empty())
        log.line(std::string(kTag) + "Applying version: " + options.version);
    log.line(std::string(kTag) + "Parent PID: " + std::to_string(options.pid));
    log.line(std::string(kTag) + "Installer: " + options.installer);
    log.line(std::string(kTag) + "Target EXE: " + options.targetExe);
    log.line(std::string(kTag) + "Target Dir: " + options.targetDir);
    log.line(kBanner);

    if (options.installer.empty()) {
        log.line(std::string(kTag) + "[ERROR] No installer path provided. Aborting.");
        return 1;
    }
    const fs::path installer = options.installer;
    struct stat info {};
    // Only a file that is certainly absent aborts the run. Other errors, such as a denied access,
    // pass on to runInstaller, whose open reports them in the log.
    if (::stat(installer.c_str(), &info) != 0 && errno == ENOENT) {
        log.line(std::string(kTag) + "[ERROR] Installer file does not exist at " + options.installer + ". Aborting.");
        return 1;
    }

    std::optional<ProcessHandle> parent;
    // A pid of 0, the default when no flag gave one, or a negative one skips the wait.
    if (options.pid > 0)
        parent = waitForParent(options.pid, timings, log);

    stopInstallation(options, timings, log);
    runInstaller(installer, key, log);
    relaunch(options, log);
    // This comes last because the installer has to stay on disk until it has been checked and run.
    deleteInstaller(installer);

    log.line(std::string(kTag) + "Update sequence completed. Exiting updater controller.");
    parent.reset();
    log.close();
    // The result is 0 even if the installer was refused or failed or the app did not start; only
    // the log tells these apart.
    return 0;
}

} // namespace veltmark::updater
