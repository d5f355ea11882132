/*
 * Builds and drives a private PostgreSQL cluster by running shell snippets in a child bash. The
 * constructor makes a folder, picks a port, initialises the data directory and starts the server,
 * in that order. Set-up, start and stop go through pgScript, which blocks until bash ends and
 * turns a failure into an exception. m_running records whether the destructor still has a server
 * to stop before it deletes the folder.
 */
#include "lib/core/testing/testing.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace veltmark::testing {
namespace {

/// Runs `script` in bash with scripts/lib/pg.sh sourced and the arguments as
/// $1, $2, ...; throws with the script's output when it fails.
void pgScript(const std::string& script, const std::vector<std::string>& args) {
    const std::string full = "set -euo pipefail; source \"" VELTMARK_SOURCE_DIR "/scripts/lib/pg.sh\"; " + script;
    // The second "bash" becomes $0 of the script, so that `args` begin at $1.
    std::vector<std::string> argv{"bash", "-c", full, "bash"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);

    int pipefd[2];
    if (::pipe(pipefd) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::dup2(pipefd[1], STDOUT_FILENO);
        ::dup2(pipefd[1], STDERR_FILENO);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        ::setenv("PG_FSYNC", "off", 1);
        ::execvp("bash", cargv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string output;
    char buf[4096];
    // Drain the pipe before waitpid: a script that fills it would block on writing while we wait
    // for its exit. End of file comes only when every holder of the write end has closed it, so a
    // script that leaves a process running must redirect that process's output.
    for (;;) {
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("pg.sh step failed: " + script + "\n" + output);
    }
}

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port, which getsockname then reads back.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

OwnCluster::OwnCluster() {
    m_dir = testing::makeTempDir("veltmark-pg");
    m_dataDir = m_dir + "/data";
    m_port = freePort();
    pgScript("pg_init_cluster \"$1\"", {m_dataDir});
    start();
}

OwnCluster::~OwnCluster() {
    try {
        if (m_running) {
            pgScript("pg_stop_cluster \"$1\" immediate", {m_dataDir});
        }
    } catch (const std::exception&) {
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::string OwnCluster::url(std::string_view database) const {
    return "postgres://veltmark@127.0.0.1:" + std::to_string(m_port) + "/" + std::string(database) +
           "?sslmode=disable";
}

// m_running changes only once the script has succeeded; after a failed stop the destructor still
// tries to stop the server.
void OwnCluster::stop(std::string_view mode) {
    pgScript("pg_as_owner \"$PG_BIN/pg_ctl\" -D \"$1\" -m \"$2\" -w stop >/dev/null", {m_dataDir, std::string(mode)});
    m_running = false;
}

// Reuses the port chosen at construction, so that url() stays the same across a restart.
void OwnCluster::start() {
    pgScript("pg_start_cluster \"$1\" \"$2\"", {m_dataDir, std::to_string(m_port)});
    m_running = true;
}

std::string OwnCluster::log() const {
    std::ifstream in(m_dataDir + "/server.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace veltmark::testing
