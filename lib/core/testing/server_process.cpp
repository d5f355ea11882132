/*
 * Runs the server binary as a child process and follows it through files and waitpid. The
 * constructor prepares the folder, environment and arguments, forks, then polls the `.port` file
 * and /health until the server answers, exits or runs out of time. Output goes to files in the
 * work directory, which log() and stdoutText() read afresh at each call. running() is the one
 * place that collects the child's exit status; wait(), kill() and the destructor build on it and
 * share m_exitCode, where -1 means no status collected yet.
 */
#include "lib/core/testing/testing.hpp"

#include <boost/json/parse.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace veltmark::testing {
namespace {

// Variables that would change what the server under test does; a test sets
// the ones it wants explicitly.
bool isScrubbed(std::string_view name) {
    static const char* kPrefixes[] = {"DATABASE_", "PG", "AUTH_", "GOOGLE_", "VELTMARK_CONFIG", "VELTMARK_PUBLIC",
                                      "VELTMARK_CLOUD", "VELTMARK_DOWNLOAD", "VELTMARK_TRUSTED"};
    static const char* kNames[] = {"PORT", "APP_ENV", "ENVIRONMENT", "HOST", "SERVER_HOST", "APPDATA",
                                   "LOCALAPPDATA", "XDG_DATA_HOME"};
    for (const char* p : kPrefixes) {
        // substr stops at the end of a shorter name, which then compares unequal. "PGHOST" matches
        // the prefix "PG", while "PORT" has to match a whole name below.
        if (name.substr(0, std::strlen(p)) == p) {
            return true;
        }
    }
    for (const char* n : kNames) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

std::string makeTempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    return std::string(buf.data());
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

ServerProcess::ServerProcess(ServerProcessOptions options) {
    // The child changes directory before execve, which does not search PATH: a relative binary
    // path is resolved from the work directory.
    const char* bin = options.binary.empty() ? std::getenv("VELTMARK_SERVER_BIN") : options.binary.c_str();
    if (bin == nullptr || *bin == '\0') {
        throw std::runtime_error("VELTMARK_SERVER_BIN is not set");
    }
    m_workDir = options.workDir;
    if (m_workDir.empty()) {
        m_workDir = makeTempDir("veltmark-server");
        m_ownsWorkDir = true;
    }
    m_logPath = m_workDir + "/server.stderr";
    m_outPath = m_workDir + "/server.stdout";
    std::error_code ec;
    // A reused work directory may hold the port of an earlier run, which the readiness loop would
    // take for this server's.
    fs::remove(fs::path(m_workDir) / ".port", ec);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view kv(*e);
        std::string_view name = kv.substr(0, kv.find('='));
        // Names that `options.env` sets are left out here, so that each appears once, with the
        // test's value. Scrubbed names can still come in through `options.env`.
        if (!isScrubbed(name) && options.env.find(std::string(name)) == options.env.end()) {
            env.emplace_back(kv);
        }
    }
    for (const auto& [k, v] : options.env) {
        env.push_back(k + "=" + v);
    }
    std::vector<std::string> args{bin};
    args.insert(args.end(), options.args.begin(), options.args.end());

    // These arrays point into the strings of `args` and `env`, which must not change before
    // execve. They are built before the fork because the child of a threaded process should not
    // allocate memory.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        if (::chdir(m_workDir.c_str()) != 0) {
            ::_exit(127);
        }
        int err = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int out = ::open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(err, STDERR_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(in, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    // Without the wait m_port stays 0, so port() and baseUrl() name no usable port.
    if (!options.waitReady) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + options.readyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string port = readAll(m_workDir + "/.port");
        if (!port.empty()) {
            m_port = std::atoi(port.c_str());
            try {
                // A refused or failed request only means another round. The deadline is checked
                // between rounds, so a slow request can overrun it by up to its own 10 seconds.
                auto res = request("GET", baseUrl() + "/health", {}, {}, std::chrono::seconds(10));
                if (res.status == 200) {
                    return;
                }
            } catch (...) {
            }
        }
        // running() has stored the exit code by the time it returns false here; 127 is also what
        // the child gives when chdir or execve fails.
        if (!running()) {
            throw std::runtime_error("server exited during start-up (code " + std::to_string(m_exitCode) +
                                     "):\n" + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("server did not become ready:\n" + log());
}

ServerProcess::~ServerProcess() {
    // The process is waited for after SIGKILL, so that it no longer writes into the folder when
    // that is removed.
    if (running()) {
        kill(SIGKILL);
        wait();
    }
    if (m_ownsWorkDir) {
        std::error_code ec;
        fs::remove_all(m_workDir, ec);
    }
}

std::string ServerProcess::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string ServerProcess::log() const {
    return readAll(m_logPath);
}

std::string ServerProcess::stdoutText() const {
    return readAll(m_outPath);
}

bool ServerProcess::running() {
    // A collected child must not be waited for again: its pid may by now belong to another
    // process.
    if (m_pid <= 0 || m_exitCode >= 0) {
        return false;
    }
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0) {
        return true;
    }
    if (r == m_pid) {
        // An exit with 3 gives 3, a death by SIGKILL (9) gives 128 + 9 = 137.
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return false;
}

int ServerProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The process is checked before the deadline, so a timeout of zero still notices one that has
    // already ended.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_exitCode;
}

void ServerProcess::kill(int signal) {
    // running() goes first so that no signal is sent to a pid already collected.
    if (m_pid > 0 && running()) {
        ::kill(m_pid, signal);
    }
}

} // namespace veltmark::testing
