#pragma once

// Support for tests that run against real components: a fresh PostgreSQL
// database on the test cluster, a real `server` process, and a small blocking
// HTTP client.

#include "lib/core/database/database.hpp"
#include "lib/core/json/json.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::testing {

/// How long a test waits for an event before it calls it missing: far beyond
/// what any machine needs, so that it only ends a test that would hang.
inline constexpr std::chrono::seconds kEventLimit{120};

/// A database of its own on the cluster named by VELTMARK_TEST_DATABASE_URL
/// (scripts/test and scripts/dev-db set it), with the schema applied unless
/// asked otherwise; dropped when destroyed.
class TestDatabase {
public:
    explicit TestDatabase(bool migrate = true);
    ~TestDatabase();

    /// libpq URI of this database.
    const std::string& url() const { return m_url; }
    const std::string& name() const { return m_name; }
    /// A pool over it (built on first use, 20 connections).
    std::shared_ptr<db::Pool> pool();

private:
    std::string m_name;
    std::string m_url;
    std::string m_adminUrl;
    std::shared_ptr<db::Pool> m_pool;
};

/// A throw-away PostgreSQL 15 cluster in a temporary folder on a free
/// loopback port, run through scripts/lib/pg.sh. Unlike the shared test
/// cluster, a test may stop and restart it, and no other test writes in it.
/// Stopped and removed when destroyed.
class OwnCluster {
public:
    OwnCluster();
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    int port() const { return m_port; }
    /// URI of a database of the cluster ("postgres" unless named).
    std::string url(std::string_view database = "postgres") const;
    /// pg_ctl stop with that mode ("fast", "immediate", "smart").
    void stop(std::string_view mode = "fast");
    void start();
    /// The server's log file, for messages when a scenario fails.
    std::string log() const;

private:
    std::string m_dir;
    std::string m_dataDir;
    int m_port = 0;
    bool m_running = false;
};

/// The URL of the test cluster; the test is skipped (GTEST_SKIP) by callers
/// when it is empty.
std::string clusterUrl();

struct ServerProcessOptions {
    /// The binary to run; VELTMARK_SERVER_BIN when empty.
    std::string binary;
    std::vector<std::string> args;
    /// Set in the child's environment on top of a clean copy of ours
    /// (DATABASE_*, PG*, PORT, APP_ENV, LOCALAPPDATA, ... are removed first).
    std::map<std::string, std::string> env;
    /// Working directory; a fresh temporary one when empty.
    std::string workDir;
    /// Wait until `.port` in the working directory names a port that answers.
    bool waitReady = true;
    std::chrono::seconds readyTimeout{180};
};

/// The real `server` binary (VELTMARK_SERVER_BIN) run as a child process,
/// its standard error and output captured to files. Killed when destroyed.
class ServerProcess {
public:
    explicit ServerProcess(ServerProcessOptions options);
    ~ServerProcess();

    int port() const { return m_port; }
    std::string baseUrl() const;
    const std::string& workDir() const { return m_workDir; }
    /// What the server wrote to standard error so far.
    std::string log() const;
    std::string stdoutText() const;
    bool running();
    /// Waits for the process to end and gives its exit code (128+signal when
    /// killed), or -1 on timeout.
    int wait(std::chrono::milliseconds timeout = kEventLimit);
    void kill(int signal);
    int pid() const { return m_pid; }

private:
    std::string m_workDir;
    std::string m_logPath;
    std::string m_outPath;
    int m_pid = -1;
    int m_port = 0;
    int m_exitCode = -1;
    bool m_ownsWorkDir = false;
};

struct HttpResponse {
    long status = 0;
    /// Header names lower-cased.
    std::map<std::string, std::string> headers;
    std::string body;
    json::Value json() const;
    std::string header(const std::string& name) const;
};

/// A blocking request with libcurl; never follows redirects.
HttpResponse request(const std::string& method, const std::string& url, const std::string& body = {},
                     const std::map<std::string, std::string>& headers = {},
                     std::chrono::milliseconds timeout = kEventLimit);

/// A fresh temporary directory (removed by the caller or left to the OS).
std::string makeTempDir(const std::string& prefix = "veltmark");

/// A fresh temporary directory, removed with all it holds when this goes out
/// of scope, however the test ends. Declared before what writes into it (a
/// process of the test's), it goes after that has stopped.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "veltmark") : m_path(makeTempDir(prefix)) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

/// Checks `done` again and again until it holds; false when it still does not
/// after `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventLimit);

/// The kernel's id of the calling thread.
int currentThreadId();
/// Whether the thread of this process is blocked (waiting on a lock, a
/// condition, a socket or a sleep) rather than running or ready to run.
bool threadAsleep(int tid);

} // namespace veltmark::testing
