#pragma once

// A GoogleTest suite whose tests share one real `server` process over a
// database of its own, both started once for the suite:
//
//   class ShopTest : public vt::ServerSuite {
//   protected:
//       static void SetUpTestSuite() { startServer({{"APP_ENV", "production"}}); }
//   };
//
// Without a test cluster nothing starts and every test of the suite is skipped.

#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace veltmark::testing {

class ServerSuite : public ::testing::Test {
protected:
    /// Starts the database (with the schema unless `migrate` is false: the
    /// server then brings it up itself) and the server, its environment `env`
    /// with DATABASE_URL naming that database. For the suite's SetUpTestSuite.
    static void startServer(std::map<std::string, std::string> env, bool migrate = true) {
        if (clusterUrl().empty()) {
            return;
        }
        s_db = std::make_unique<TestDatabase>(migrate);
        env["DATABASE_URL"] = s_db->url();
        ServerProcessOptions options;
        options.env = std::move(env);
        s_server = std::make_unique<ServerProcess>(std::move(options));
    }
    static void TearDownTestSuite() {
        s_server.reset();
        s_db.reset();
    }
    void SetUp() override {
        if (clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        // A server that failed to start fails every test of the suite.
        ASSERT_TRUE(s_server != nullptr) << "the suite's server did not start";
    }

    static TestDatabase& database() { return *s_db; }
    static db::Pool& pool() { return *s_db->pool(); }
    static ServerProcess& server() { return *s_server; }
    /// The server's address of `path` ("/api/...").
    static std::string url(const std::string& path) { return s_server->baseUrl() + path; }

private:
    // One suite runs at a time, so the suites of one test program share these.
    inline static std::unique_ptr<TestDatabase> s_db;
    inline static std::unique_ptr<ServerProcess> s_server;
};

} // namespace veltmark::testing
