/*
 * Runs the auth routes on a real HTTP server inside the test process and starts Python helpers
 * beside it for mail and Google sign-in. Each helper gets a temporary directory, picks its own
 * port and reports it in ready.json, which the constructor waits for before it returns. The usual
 * order is therefore testConfig, then the helpers, then their configure calls on that config, and
 * last AuthServer, which takes the config by value and does not see later changes to the caller's
 * copy.
 */
#include "lib/core/auth/api/testdata/harness.hpp"

#include "lib/core/auth/api/auth_routes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to posix_spawn so that the children inherit the environment of the test process.
extern char** environ;

namespace veltmark::authtest {

std::string testdataDir() {
    return VELTMARK_AUTH_TESTDATA;
}

config::Config testConfig() {
    config::Config cfg;
    cfg.app.environment = "development";
    // The test servers listen on 127.0.0.1 alone, as the desktop's does.
    cfg.server.loopbackOnly = true;
    cfg.auth.otpHashSecret = "test-otp-hash-secret";
    cfg.auth.otpTtlMinutes = 10;
    cfg.auth.sessionTtlHours = 168;
    cfg.auth.webBaseUrl = "http://127.0.0.1:1";
    // An empty host means that no mail server is set, and validate() then asks for neither port
    // nor sender. SmtpRelay::configure fills these fields for tests that need mail.
    cfg.email.smtp.host.clear();
    cfg.email.fromAddress.clear();
    return cfg;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the log first and then copied to 2, so both
    // streams share one file offset and do not overwrite each other. Input comes from /dev/null,
    // so a child that reads it sees the end at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // These pointers borrow the strings in argv, which outlives the spawn call. The array must end
    // with a null pointer, and argv must hold at least the program.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] has to be a path, as in "/usr/bin/python3". It
    // returns the error number itself rather than setting errno.
    int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    // Once the child has been reaped, its number may belong to another process, so no signal may
    // be sent to it any more.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGTERM);
        // The child gets five seconds to end after SIGTERM. A result of -1 means it is still
        // running; SIGKILL cannot be ignored, so the blocking waitpid after it returns and leaves
        // no zombie.
        if (wait(std::chrono::seconds(5)) == -1) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
}

// Polls every 20 ms without blocking. A normal exit gives its own status; death by a signal gives
// 128 plus the signal number as shells do, so SIGTERM (15) gives 143. On timeout the child is left
// running and can be waited for again.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// A file that cannot be opened gives an empty string, not an error; messages() relies on this
// before the first mail has been written.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Looks every 25 ms and reads as soon as the path exists, so whoever writes the file must have its
// content complete by the time the name appears.
std::optional<std::string> waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path)) {
            return readFile(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::nullopt;
}

SmtpRelay::SmtpRelay(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {
    // The temporary directory is the first member, so it already exists here. The script gets it
    // as an argument, and its log goes there too.
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", testdataDir() + "/smtp_server.py", m_dir.path(), m_user, m_password},
        m_dir.path() + "/relay.log");
    auto ready = waitForFile(m_dir.path() + "/ready.json", veltmark::testing::kEventLimit);
    if (!ready) {
        // The log also holds the child's standard error, so a Python traceback ends up in the
        // test's failure message.
        throw std::runtime_error("SMTP relay did not start: " + readFile(m_dir.path() + "/relay.log"));
    }
    json::Reader r = json::Reader::fromBody(*ready);
    m_port = static_cast<int>(r.integer("port"));
    m_cert = r.string("cert");
}

void SmtpRelay::configure(config::Config& cfg) const {
    cfg.email.smtp.host = "localhost";
    cfg.email.smtp.port = m_port;
    cfg.email.smtp.username = m_user;
    cfg.email.smtp.password = m_password;
    cfg.email.smtp.caFile = m_cert;
    cfg.email.fromAddress = "Veltmark <no-reply@veltmark.test>";
}

// Reads the whole file again on each round and starts the list afresh, so no message is counted
// twice. The deadline is checked after reading: even a zero timeout reads once, and a timeout
// returns the messages found so far, which may be fewer than asked for.
std::vector<json::Value> SmtpRelay::messages(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<json::Value> out;
    while (true) {
        out.clear();
        std::istringstream lines(readFile(m_dir.path() + "/messages.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                out.push_back(json::parse(line));
            }
        }
        if (out.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

GoogleStandIn::GoogleStandIn(std::string acceptedRedirect) {
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", testdataDir() + "/google_standin.py", m_dir.path(), kClientId,
                                 kClientSecret, acceptedRedirect},
        m_dir.path() + "/standin.log");
    auto ready = waitForFile(m_dir.path() + "/ready.json", veltmark::testing::kEventLimit);
    if (!ready) {
        throw std::runtime_error("Google stand-in did not start: " + readFile(m_dir.path() + "/standin.log"));
    }
    m_port = static_cast<int>(json::Reader::fromBody(*ready).integer("port"));
}

std::string GoogleStandIn::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void GoogleStandIn::configure(config::Config& cfg) const {
    cfg.auth.google.clientId = kClientId;
    cfg.auth.google.clientSecret = kClientSecret;
    cfg.auth.google.authUrl = baseUrl() + "/auth";
    cfg.auth.google.tokenUrl = baseUrl() + "/token";
    cfg.auth.google.userInfoUrl = baseUrl() + "/userinfo";
}

// The pool comes from m_db, which is declared before it and so is built first. All routes,
// including those added by extra, are in the router before the server starts to take requests.
AuthServer::AuthServer(config::Config cfg, Extra extra) : m_pool(m_db.pool()), m_cfg(std::move(cfg)) {
    auth::registerRootRoutes(m_router, m_cfg, m_pool);
    auto api = m_router.group("/api");
    auth::registerRoutes(api, m_cfg, m_pool);
    if (extra) {
        extra(m_router, std::make_shared<auth::Service>(m_cfg, m_pool));
    }
    m_server = std::make_unique<http::Server>(m_router);
    // Port 0 lets the system choose a free port, so test binaries can run side by side; url() asks
    // the server which one it got.
    if (auto ec = m_server->listen("127.0.0.1", 0)) {
        throw std::runtime_error("listen: " + ec.message());
    }
    m_server->start();
}

AuthServer::~AuthServer() {
    // Stops the server while the router, config, pool and database its handlers use are still
    // alive; the members are destroyed only after this body.
    m_server->stop();
}

std::string AuthServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_server->port()) + path;
}

testing::HttpResponse AuthServer::get(const std::string& path, const std::map<std::string, std::string>& headers) {
    return testing::request("GET", url(path), {}, headers);
}

testing::HttpResponse AuthServer::post(const std::string& path, const std::string& body,
                                       const std::map<std::string, std::string>& headers) {
    auto h = headers;
    // emplace leaves an existing entry alone, so a test can send its own "Content-Type". The map
    // compares names exactly, so the override must use this spelling.
    h.emplace("Content-Type", "application/json");
    return testing::request("POST", url(path), body, h);
}

testing::HttpResponse AuthServer::del(const std::string& path, const std::map<std::string, std::string>& headers) {
    return testing::request("DELETE", url(path), {}, headers);
}

// Gives one string that a test can compare in a single check. A body that is not JSON or lacks
// these fields does not throw; it comes back inside the marker text, so the failed comparison
// shows what the server really sent.
std::string errorOf(const testing::HttpResponse& response) {
    try {
        json::Reader r = json::Reader::fromBody(response.body).object("error");
        return r.string("code") + "|" + r.string("message");
    } catch (const std::exception&) {
        return "<no error envelope: " + response.body + ">";
    }
}

} // namespace veltmark::authtest
