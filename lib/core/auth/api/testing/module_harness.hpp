#pragma once

// What every module's HTTP tests share: a real HTTP server in the test process
// serving the module's routes over a fresh PostgreSQL database, callers signed
// in through the auth fixtures (sessions stored as digests), and a suite base
// that shares one server per test binary.
//
//   void mount(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
//       auto api = router.group("/api");
//       customers::registerRoutes(api, cfg, pool);
//   }
//   class CustomersTest : public moduletest::ModuleSuite<&mount> {};
//   TEST_F(CustomersTest, Creates) {
//       moduletest::Caller shop(server());
//       auto r = shop.post("/api/customers", {{"name", "Ann"}});
//   }

#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/http/server.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltmark::moduletest {

using testing::HttpResponse;
using Headers = std::map<std::string, std::string>;
/// Registers a module's routes on the test server's router.
using MountFn = void (*)(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

class ModuleServer {
public:
    explicit ModuleServer(MountFn mount);
    virtual ~ModuleServer();

    db::Pool& pool() { return *m_pool; }
    std::shared_ptr<db::Pool> sharedPool() { return m_pool; }
    const config::Config& config() const { return m_cfg; }
    std::string url(const std::string& path) const;

private:
    testing::TestDatabase m_database;
    std::shared_ptr<db::Pool> m_pool;
    config::Config m_cfg;
    http::Router m_router;
    std::unique_ptr<http::Server> m_server;
};

/// One signed-in caller of one business.
class Caller {
public:
    /// A new business and its owner.
    explicit Caller(ModuleServer& server);
    /// A member of an existing business with the role and permission names
    /// ("customers.create").
    Caller(ModuleServer& server, const std::string& businessId, const std::string& role,
           const std::vector<std::string>& permissions);

    const std::string& businessId() const { return m_businessId; }
    const std::string& userId() const { return m_userId; }
    const std::string& token() const { return m_token; }
    /// "Authorization" and "X-Business-ID".
    Headers headers() const;

    HttpResponse get(const std::string& path, Headers extra = {}) const;
    HttpResponse post(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse put(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse patch(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse del(const std::string& path, Headers extra = {}) const;
    HttpResponse send(const std::string& method, const std::string& path, const std::string& body,
                      Headers extra = {}) const;

    /// An API key of this business ("publishable" or "secret").
    std::string apiKey(const std::string& keyType = "publishable") const;

protected:
    ModuleServer& server() const { return *m_server; }

private:
    ModuleServer* m_server;
    std::string m_businessId;
    std::string m_userId;
    std::string m_token;
};

/// A suite sharing one server and database per test binary; each test makes
/// its own callers. Skipped when no test cluster is configured.
template <MountFn Mount, class Server = ModuleServer>
class ModuleSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::clusterUrl().empty() && s_server == nullptr) {
            s_server = new Server(Mount);
        }
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        if (s_server == nullptr) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
    }

    static Server& server() { return *s_server; }
    static db::Pool& pool() { return s_server->pool(); }

private:
    static inline Server* s_server = nullptr;
};

/// The "error" object of an error answer (a test failure when it is none).
json::Object errorOf(const HttpResponse& response);

/// Collects what this process writes to standard error while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    /// Stops capturing and gives the text.
    std::string finish();

private:
    int m_saved = -1;
    std::string m_path;
    bool m_done = false;
};

} // namespace veltmark::moduletest
