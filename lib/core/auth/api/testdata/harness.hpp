#pragma once

// Shared pieces of the auth tests: the auth routes served in-process on a
// real database, helper processes (SMTP relay, Google stand-in, browser
// driver) and a clock the tests can move.

#include "lib/core/auth/api/services/service.hpp"
#include "lib/core/config/config.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/http/server.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/testing.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltmark::authtest {

/// The folder of the Python fixtures.
std::string testdataDir();

/// A config for tests: development environment, a hash secret, no e-mail.
config::Config testConfig();

/// A clock that stands still until moved.
class FakeClock {
public:
    FakeClock() : m_micros(timefmt::now().time_since_epoch().count()) {}
    timefmt::TimePoint now() const { return timefmt::TimePoint(std::chrono::microseconds(m_micros.load())); }
    void advance(std::chrono::microseconds d) { m_micros += d.count(); }
    auth::ClockFn fn() { return [this] { return now(); }; }

private:
    std::atomic<std::int64_t> m_micros;
};

/// A child process whose output goes to a file; terminated when destroyed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Waits for the process to end by itself; its exit status or -1.
    int wait(std::chrono::milliseconds timeout);
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    bool m_reaped = false;
};

/// Waits until the file exists and gives its content; nothing on timeout.
std::optional<std::string> waitForFile(const std::string& path, std::chrono::milliseconds timeout);
std::string readFile(const std::string& path);

/// The aiosmtpd relay with STARTTLS and required authentication.
class SmtpRelay {
public:
    SmtpRelay(std::string user = "mailer", std::string password = "s3cret-pass");
    int port() const { return m_port; }
    const std::string& certFile() const { return m_cert; }
    /// Points the config's e-mail settings at this relay.
    void configure(config::Config& cfg) const;
    /// The accepted messages (one JSON object each), waiting up to the
    /// timeout until at least `count` arrived.
    std::vector<json::Value> messages(std::size_t count, std::chrono::milliseconds timeout);

private:
    /// First, so that it is removed after the relay has stopped.
    testing::TempDir m_dir{"veltmark-smtp"};
    std::string m_user;
    std::string m_password;
    std::string m_cert;
    int m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

/// The Google stand-in on loopback.
class GoogleStandIn {
public:
    static constexpr const char* kClientId = "test-client.apps.example";
    static constexpr const char* kClientSecret = "test-client-secret";

    explicit GoogleStandIn(std::string acceptedRedirect);
    /// Points the config's Google settings at the stand-in.
    void configure(config::Config& cfg) const;
    std::string baseUrl() const;

private:
    /// First, so that it is removed after the stand-in has stopped.
    testing::TempDir m_dir{"veltmark-google"};
    int m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

/// The auth routes (and any extra ones) on a router served in-process.
class AuthServer {
public:
    using Extra = std::function<void(http::Router&, std::shared_ptr<auth::Service>)>;

    AuthServer(config::Config cfg, Extra extra = {});
    ~AuthServer();

    std::string url(const std::string& path) const;
    db::Pool& pool() { return *m_pool; }
    std::shared_ptr<db::Pool> sharedPool() { return m_pool; }
    const config::Config& config() const { return m_cfg; }

    testing::HttpResponse get(const std::string& path, const std::map<std::string, std::string>& headers = {});
    testing::HttpResponse post(const std::string& path, const std::string& body,
                               const std::map<std::string, std::string>& headers = {});
    testing::HttpResponse del(const std::string& path, const std::map<std::string, std::string>& headers = {});

private:
    testing::TestDatabase m_db;
    std::shared_ptr<db::Pool> m_pool;
    config::Config m_cfg;
    http::Router m_router;
    std::unique_ptr<http::Server> m_server;
};

/// {"error": {"code", "message"}} of an answer, as "code|message".
std::string errorOf(const testing::HttpResponse& response);

} // namespace veltmark::authtest
