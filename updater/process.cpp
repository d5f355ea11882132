/*
 * Waits for, signals and starts processes through Linux system calls and /proc. ProcessHandle pins
 * a process with a pidfd where the kernel has one and otherwise falls back to the bare id and
 * polling. stopProcessesRunning walks /proc and kills through such handles. Both start functions
 * fork and learn of a failed exec through a close-on-exec pipe: the child writes its errno there,
 * and a pipe that closes empty means success. They rely on descriptors 0 to 2 being open already,
 * which ensureStandardStreams arranges at start-up.
 */
#include "updater/process.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltmark::updater {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int sig)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// True when `pid` has ended; a zombie has ended too, it only waits to be reaped.
bool hasEnded(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the id exists. Other errors, such as a
    // process of another user, do not mean it has ended.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may contain some itself, so the last ")" counts:
    // in "42 (a) b) Z 1" the state letter sits two characters after it.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::optional<uid_t> realUidOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            try {
                // The line lists several ids, the real one first. For "Uid: 1000 1001 ..." stoul
                // skips the leading blanks and stops after 1000.
                return static_cast<uid_t>(std::stoul(line.substr(4)));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// The program a process runs, as the kernel names it; a program file deleted
// or replaced since the start still names its old path.
std::optional<fs::path> executableOf(pid_t pid)
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return std::nullopt;
    std::string text = exe.string();
    constexpr std::string_view kDeleted = " (deleted)";
    // "/opt/app/server (deleted)" loses the 10 characters of the suffix and becomes
    // "/opt/app/server", so a program whose file was replaced is still matched.
    if (text.size() > kDeleted.size() && text.ends_with(kDeleted))
        text.resize(text.size() - kDeleted.size());
    return fs::path(text);
}

bool runsOneOf(pid_t pid, const std::vector<fs::path>& executables)
{
    auto uid = realUidOf(pid);
    if (!uid || *uid != ::getuid())
        return false;
    auto exe = executableOf(pid);
    if (!exe)
        return false;
    // The kernel's link holds a resolved path and the comparison is exact, so callers have to pass
    // absolute paths with links resolved, as stopInstallation does.
    for (const auto& candidate : executables)
        if (*exe == candidate)
            return true;
    return false;
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal: ") + ::strsignal(WTERMSIG(status));
    return "unknown status " + std::to_string(status);
}

// Everything a child needs before exec: signals as a fresh program expects them.
void resetSignalsInChild()
{
    ::signal(SIGPIPE, SIG_DFL);
    // Ignored signals and the blocked mask both survive an exec. main ignores SIGPIPE, so without
    // this reset the started program would ignore it too.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void redirectToDevNull(int fd, int flags)
{
    int null = ::open("/dev/null", flags);
    // When `fd` was closed, open may hand back that very number. It is then already in place, and
    // closing it would undo the work.
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

// Reads the errno that a child wrote before its exec failed; 0 when the exec
// went through (the pipe closed on exec without a word).
int readExecError(int fd)
{
    int err = 0;
    ssize_t n;
    do {
        n = ::read(fd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    // A read of 0 bytes means that every write end closed without a message, so the exec
    // succeeded.
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

void reportExecError(int fd)
{
    // errno is copied first, before another call can change it.
    int err = errno;
    ssize_t ignored = ::write(fd, &err, sizeof err);
    (void)ignored;
}

pid_t waitFor(pid_t pid, int& status)
{
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : m_pid(other.m_pid)
    , m_pidfd(other.m_pidfd)
{
    // The source gives up the descriptor, so its destructor does not close the one now owned here,
    // and valid() turns false for it.
    other.m_pid = 0;
    other.m_pidfd = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed before it is overwritten, or it would leak.
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        m_pid = other.m_pid;
        m_pidfd = other.m_pidfd;
        other.m_pid = 0;
        other.m_pidfd = -1;
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

ProcessHandle ProcessHandle::open(std::int64_t pid, std::string& error)
{
    // The range check comes before the cast to pid_t, which would cut a larger number down to some
    // other process's id.
    if (pid <= 0 || pid > INT_MAX) {
        error = std::strerror(EINVAL);
        return ProcessHandle(0, -1);
    }
    int fd = pidfdOpen(static_cast<pid_t>(pid));
    if (fd >= 0)
        return ProcessHandle(static_cast<pid_t>(pid), fd);
    // Only a kernel without the call leads to the fallback. Any other error, such as ESRCH for a
    // process that is gone, is reported to the caller.
    if (errno != ENOSYS) {
        error = std::strerror(errno);
        return ProcessHandle(0, -1);
    }
    if (hasEnded(static_cast<pid_t>(pid))) {
        error = std::strerror(ESRCH);
        return ProcessHandle(0, -1);
    }
    return ProcessHandle(static_cast<pid_t>(pid), -1);
}

std::uint32_t ProcessHandle::wait(std::chrono::milliseconds timeout, std::string& error) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // poll takes a negative timeout as "wait for ever", so a passed deadline has to become 0.
        if (left < 0ms)
            left = 0ms;
        if (m_pidfd >= 0) {
            struct pollfd p {m_pidfd, POLLIN, 0};
            // A pidfd becomes readable when its process ends, even if nobody has reaped it yet.
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r > 0)
                return kWaitObject0;
            if (r == 0)
                return kWaitTimeout;
            // After an interrupting signal the loop starts again with the time that is left, so
            // interruptions do not lengthen the wait.
            if (errno != EINTR) {
                error = std::strerror(errno);
                return kWaitFailed;
            }
        } else {
            if (hasEnded(m_pid))
                return kWaitObject0;
            // The process is checked before the time, so a timeout of 0 still gets one real check.
            if (left == 0ms)
                return kWaitTimeout;
            // The wait is cut into steps of at most 50 ms: with 120 ms left it sleeps about 50, 50
            // and 20.
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, 50ms));
        }
    }
}

bool ProcessHandle::signal(int sig) const
{
    if (m_pidfd >= 0)
        return pidfdSendSignal(m_pidfd, sig) == 0;
    // The id must be positive, because kill with 0 would signal the updater's own process group.
    return m_pid > 0 && ::kill(m_pid, sig) == 0;
}

void ProcessHandle::terminate(std::chrono::milliseconds grace) const
{
    std::string ignored;
    signal(SIGTERM);
    // A failed wait counts as "still running" here, so SIGKILL follows.
    if (wait(grace, ignored) == kWaitObject0)
        return;
    signal(SIGKILL);
    wait(grace, ignored);
}

bool ProcessHandle::kill() const
{
    return signal(SIGKILL);
}

std::vector<pid_t> stopProcessesRunning(const std::vector<fs::path>& executables)
{
    std::vector<pid_t> stopped;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return stopped;
    const pid_t self = ::getpid();
    while (struct dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long id = std::strtol(entry->d_name, &end, 10);
        // Entries of /proc that are not process ids are skipped: "self" stops strtol at its first
        // letter, while "123" is read to the end. The updater must not kill itself either.
        if (*end != '\0' || id <= 0 || id == self)
            continue;
        auto pid = static_cast<pid_t>(id);
        std::string error;
        // Pin the process first: the checks below then describe either the
        // pinned process or one that took its id after it ended, and in that
        // case the signal to the pinned one fails harmlessly.
        ProcessHandle handle = ProcessHandle::open(pid, error);
        if (!handle.valid() || !runsOneOf(pid, executables))
            continue;
        // The signal is only sent here and the end is not awaited; stopInstallation pauses
        // afterwards for that reason.
        if (handle.kill())
            stopped.push_back(pid);
    }
    ::closedir(proc);
    return stopped;
}

RunOutcome runOpenProgramAndWait(int fd, const fs::path& path, const std::string& argument)
{
    std::string program = path.string();
    std::string arg = argument;
    char* argv[] = {program.data(), arg.data(), nullptr};

    int pipeFds[2];
    // Close-on-exec makes the pipe work as a signal: a successful exec closes the child's write
    // end and the parent reads end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {false, "start " + program + ": " + std::strerror(errno)};
    pid_t child = ::fork();
    if (child < 0) {
        // errno is saved because the two close calls may overwrite it.
        int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {false, "start " + program + ": " + std::strerror(err)};
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        resetSignalsInChild();
        // The installer runs unseen, as it would without a console.
        redirectToDevNull(STDIN_FILENO, O_RDONLY);
        // These redirections replace descriptors 1 and 2, so neither `fd` nor the pipe may have
        // one of those numbers.
        redirectToDevNull(STDOUT_FILENO, O_WRONLY);
        redirectToDevNull(STDERR_FILENO, O_WRONLY);
        // A script is read by its interpreter through /dev/fd/N, so the
        // descriptor has to survive the exec.
        int flags = ::fcntl(fd, F_GETFD);
        ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        ::fexecve(fd, argv, environ);
        // fexecve returns only when it failed, so reaching this line means there is an error to
        // report.
        reportExecError(pipeFds[1]);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's own write end had to be closed first; otherwise this read would never see end
    // of file after a successful exec.
    int execError = readExecError(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    if (waitFor(child, status) < 0)
        return {false, std::string("wait: ") + std::strerror(errno)};
    // This is tested before the status, because a child whose exec failed leaves with 127 and
    // would be reported as "exit status 127" instead of the cause.
    if (execError != 0)
        return {false, "start " + program + ": " + std::strerror(execError)};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {true, {}};
    return {false, describeStatus(status)};
}

std::string startDetached(const fs::path& program, const fs::path& workingDir)
{
    std::string path = program.string();
    std::string dir = workingDir.string();
    char* argv[] = {path.data(), nullptr};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return "start " + path + ": " + std::strerror(errno);
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return "start " + path + ": " + std::strerror(err);
    }
    if (child == 0) {
        // The first child leaves at once, so the program is adopted by the
        // system, and runs in a session of its own, apart from the updater.
        ::close(pipeFds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            // A failed second fork travels through the same pipe, so the caller gets its errno
            // too.
            reportExecError(pipeFds[1]);
            ::_exit(1);
        }
        if (grandchild > 0)
            ::_exit(0);
        resetSignalsInChild();
        // The folder changes before the exec, so a relative program path would be looked up from
        // the new folder. An empty folder leaves the current one.
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            reportExecError(pipeFds[1]);
            ::_exit(127);
        }
        redirectToDevNull(STDIN_FILENO, O_RDONLY);
        redirectToDevNull(STDOUT_FILENO, O_WRONLY);
        redirectToDevNull(STDERR_FILENO, O_WRONLY);
        ::execve(path.c_str(), argv, environ);
        reportExecError(pipeFds[1]);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int status = 0;
    // This reaps only the short-lived first child and so takes hardly any time. Its status is not
    // needed, since errors arrive through the pipe.
    waitFor(child, status);
    // The read lasts until the grandchild's exec closes the last write end or an errno arrives; it
    // does not wait for the program to finish.
    int execError = readExecError(pipeFds[0]);
    ::close(pipeFds[0]);
    if (execError != 0)
        return "start " + path + ": " + std::strerror(execError);
    return {};
}

void ensureStandardStreams()
{
    // open returns the lowest free number, so going upwards from 0 lets each closed descriptor be
    // filled by its own reopening.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            redirectToDevNull(fd, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

} // namespace veltmark::updater
