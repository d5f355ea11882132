// More concurrent slow writes than the pool has connections: the writes
// that get a connection are held by a table lock the test takes, the rest
// wait for their turns (the business may hold the whole small pool); none
// deadlocks, every one completes once the lock goes, and /debug/db/stats
// counts the waits. A request that waits too long for a
// connection is told the server is busy, and when to try again.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

constexpr int kPoolSize = 2;
constexpr int kWriters = 12;

/// A write route made slow by locking the table it inserts into. Paths and
/// bodies may name the stock item that every scenario starts with.
struct SlowWrite {
    std::string name;
    std::function<std::string(const std::string& item)> path;
    /// SHARE mode lets reads through and holds every insert.
    std::string lockStatement;
    std::function<std::string(int, const std::string& item)> body;
    long created;
    /// Rows of the table that the writes made.
    std::string countStatement;
};

void PrintTo(const SlowWrite& w, std::ostream* os) {
    *os << w.name;
}

std::vector<SlowWrite> slowWrites() {
    return {
        {"api key create", [](const std::string&) { return "/api/auth/api-keys"; },
         "LOCK TABLE api_keys IN SHARE MODE",
         [](int i, const std::string&) { return R"({"name":"pool )" + std::to_string(i) + R"(","key_type":"secret"})"; },
         201, "SELECT count(*) FROM api_keys WHERE name LIKE 'pool %'"},
        {"sale", [](const std::string&) { return "/api/pos/sales"; }, "LOCK TABLE sales IN SHARE MODE",
         [](int i, const std::string& item) {
             return R"({"request_id":"pool-)" + std::to_string(i) + R"(","device_id":"till","items":[{"stock_item_id":")" +
                    item +
                    R"(","quantity":1,"unit_price":10}],"payments":[{"method":"Cash","amount":10}],"amount_paid":10})";
         },
         201, "SELECT count(*) FROM sales"},
        {"restock", [](const std::string& item) { return "/api/stock/items/" + item + "/restocks"; },
         "LOCK TABLE stock_movements IN SHARE MODE",
         [](int i, const std::string&) {
             return R"({"request_id":"restock-)" + std::to_string(i) + R"(","quantity":2,"cost_price":4})";
         },
         200, "SELECT count(*) FROM stock_movements WHERE movement_type = 'restock'"},
    };
}

std::int64_t statOf(const json::Value& stats, const char* key) {
    return stats.at(key).as_int64();
}

class PoolExhaustion : public ::testing::TestWithParam<SlowWrite> {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
    }
};

TEST_P(PoolExhaustion, WaitingRequestsCompleteOnceConnectionsComeBack) {
    const SlowWrite& route = GetParam();
    vt::TestDatabase db;
    auto owner = authtest::createOwner(*db.pool());
    // The writers wait for the pool as long as the lock is held, however
    // slowly the machine runs: the pool's wait is held far beyond the test.
    rs::TestServer server({.databaseUrl = db.url(),
                           .yaml = "database:\n  max_open_connections: " + std::to_string(kPoolSize) +
                                   "\n  business_connections: " + std::to_string(kPoolSize) +
                                   "\n  connection_wait_seconds: 3600\n",
                           .env = {}});
    const int pid = server.process().pid();
    const std::string base = server.baseUrl();
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    auto item = vt::request("POST", base + "/api/stock/items",
                            R"({"name":"Pool item","tracking_type":"bulk","quantity":1000,"cost_price":4})", headers);
    ASSERT_EQ(item.status, 201) << item.body;
    const std::string itemId(item.json().at("id").as_string());
    const json::Value before = vt::request("GET", base + "/debug/db/stats").json();

    auto locker = db.pool()->begin();
    locker.exec(route.lockStatement);

    std::vector<std::future<vt::HttpResponse>> writes;
    for (int i = 0; i < kWriters; ++i) {
        writes.push_back(std::async(std::launch::async, [&, i] {
            return vt::request("POST", base + route.path(itemId), route.body(i, itemId), headers);
        }));
    }

    // Wait until the pool is fully lent out to writers stuck on the lock and
    // the server has read every writer's request, so that the others wait
    // for the pool.
    json::Value stats;
    ASSERT_TRUE(vt::eventually([&] {
        stats = vt::request("GET", base + "/debug/db/stats").json();
        return statOf(stats, "acquired_conns") == kPoolSize &&
               db.pool()->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                               "AND wait_event_type = 'Lock'")[0]
                       .get<std::int64_t>(0) >= kPoolSize;
    })) << "the writers never took the whole pool: " << json::stringify(stats);
    ASSERT_TRUE(vt::eventually([&] { return rs::heldConnections(pid, server.port(), true) >= kWriters; }))
        << "the server read " << rs::heldConnections(pid, server.port(), true) << " of " << kWriters << " writes";
    // Every writer beyond the pool's size waits for its turn, holding no
    // thread and no connection.
    ASSERT_TRUE(vt::eventually([&] {
        stats = vt::request("GET", base + "/debug/db/stats").json();
        return statOf(stats, "request_turns_running") == kPoolSize &&
               statOf(stats, "request_turns_waiting") == kWriters - kPoolSize;
    })) << "the writers never waited for their turns: " << json::stringify(stats);

    // An exhausted pool holds up only requests that need the database.
    auto health = vt::request("GET", base + "/health");
    EXPECT_EQ(health.status, 200);
    for (auto& w : writes) {
        ASSERT_EQ(w.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
            << "a write finished while its table was locked";
    }

    locker.rollback();
    for (auto& w : writes) {
        ASSERT_EQ(w.wait_for(vt::kEventLimit), std::future_status::ready) << "a write never completed";
        vt::HttpResponse res = w.get();
        EXPECT_EQ(res.status, route.created) << res.body;
    }
    EXPECT_EQ(db.pool()->exec(route.countStatement)[0].get<std::int64_t>(0), kWriters);

    // Background work after the commits (events) may still hold a
    // connection for a moment; none is kept.
    json::Value after;
    vt::eventually([&] {
        after = vt::request("GET", base + "/debug/db/stats").json();
        return statOf(after, "acquired_conns") == 0;
    });
    EXPECT_EQ(statOf(after, "max_conns"), kPoolSize);
    EXPECT_LE(statOf(after, "total_conns"), kPoolSize);
    EXPECT_EQ(statOf(after, "acquired_conns"), 0);
    // Every writer had its turn; none gave up waiting.
    EXPECT_EQ(statOf(after, "request_turns_running"), 0);
    EXPECT_EQ(statOf(after, "request_turns_waiting"), 0);
    EXPECT_EQ(statOf(after, "canceled_acquire_count"), statOf(before, "canceled_acquire_count"));
}

TEST(PoolWait, ARequestThatGetsNoConnectionInTimeIsToldToComeBack) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    auto owner = authtest::createOwner(*db.pool());
    rs::TestServer server({.databaseUrl = db.url(), .yaml = "database:\n  max_open_connections: 1\n", .env = {}});
    const std::string base = server.baseUrl();
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, headers).status, 200);

    // The pool's only connection is held by a write stuck on a lock.
    auto locker = db.pool()->begin();
    locker.exec("LOCK TABLE api_keys IN SHARE MODE");
    auto write = std::async(std::launch::async, [&] {
        return vt::request("POST", base + "/api/auth/api-keys", R"({"name":"held","key_type":"secret"})", headers);
    });
    ASSERT_TRUE(vt::eventually([&] {
        return db.pool()->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                               "AND wait_event_type = 'Lock'")[0]
                   .get<std::int64_t>(0) >= 1;
    })) << "the write never took the connection";

    // A read that needs the database waits for it (the server's 10 s), then
    // gives up clearly.
    auto busy = vt::request("GET", base + "/api/customers", {}, headers);
    EXPECT_EQ(busy.status, 503) << busy.body;
    EXPECT_EQ(busy.header("retry-after"), "5");
    EXPECT_EQ(rs::errorCode(busy), "server_busy");
    EXPECT_EQ(rs::errorMessage(busy), "The server is busy. Please try again in a moment.");
    EXPECT_FALSE(busy.header("x-request-id").empty());
    // A request that needs no connection is served all along.
    EXPECT_EQ(vt::request("GET", base + "/health").status, 200);

    locker.rollback();
    auto written = write.get();
    EXPECT_EQ(written.status, 201) << written.body;
    EXPECT_EQ(vt::request("GET", base + "/api/customers", {}, headers).status, 200);
    // The profile line is written after the answer.
    EXPECT_TRUE(vt::eventually(
        [&] { return server.process().log().find("path=/api/customers status=503") != std::string::npos; }))
        << server.process().log();
}

INSTANTIATE_TEST_SUITE_P(Routes, PoolExhaustion, ::testing::ValuesIn(slowWrites()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
