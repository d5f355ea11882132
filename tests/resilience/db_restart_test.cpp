// PostgreSQL restarted under load: requests caught by the restart answer the
// server's 500 envelope (never a hang or a dropped connection), the pool
// throws away its dead connections by itself, and requests succeed again once
// the database is back, with the same server process; a client that has
// succeeded again meets no failure after that.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <cstdio>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;
using Clock = std::chrono::steady_clock;

namespace {

struct Outcome {
    int client = 0;
    Clock::time_point sentAt;
    Clock::time_point answeredAt;
    long status = 0;
    std::string code;
    std::string message;
    std::string createdId;    // of the key or sale a 201 answered
    std::string failure;      // no HTTP answer at all
};

TEST(DatabaseRestart, InFlightRequestsFailCleanlyAndThePoolRecoversWithoutAServerRestart) {
    rs::OwnCluster cluster;
    // Twice as many clients as connections: the pool's wait is held far
    // beyond the test, so that a busy machine answers none with "busy".
    rs::TestServer server({.databaseUrl = cluster.url(),
                           .yaml = "database:\n  max_open_connections: 4\n  connection_wait_seconds: 3600\n",
                           .env = {}});
    const int pid = server.process().pid();

    auto owner = [&] {
        auto pool = rs::openPool(cluster.url(), 1);
        return authtest::createOwner(*pool);
    }();
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    const std::string base = server.baseUrl();
    // Load the session into the server's cache first, so that the guards
    // need no database while it is down and the handlers' own work is what
    // meets the restart.
    ASSERT_EQ(vt::request("GET", base + "/api/auth/context", {}, headers).status, 200);
    auto item = vt::request("POST", base + "/api/stock/items",
                            R"({"name":"Restart item","tracking_type":"bulk","quantity":100000,"cost_price":4})",
                            headers);
    ASSERT_EQ(item.status, 201) << item.body;
    const std::string sale = R"({"items":[{"stock_item_id":")" + std::string(item.json().at("id").as_string()) +
                             R"(","quantity":2,"unit_price":10}],"payments":[{"method":"Cash","amount":20}],)"
                             R"("amount_paid":20})";

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    auto client = [&](int id) {
        for (int n = 0; !stop; ++n) {
            Outcome o;
            o.client = id;
            o.sentAt = Clock::now();
            // A key create, a key list or a sale, in turn.
            const int kind = (n + id) % 3;
            try {
                vt::HttpResponse res;
                if (kind == 0) {
                    res = vt::request("POST", base + "/api/auth/api-keys",
                                      R"({"name":"restart )" + std::to_string(id) + "-" + std::to_string(n) +
                                          R"(","key_type":"secret"})",
                                      headers);
                } else if (kind == 1) {
                    res = vt::request("GET", base + "/api/auth/api-keys", {}, headers);
                } else {
                    res = vt::request("POST", base + "/api/pos/sales", sale, headers);
                }
                o.status = res.status;
                o.code = rs::errorCode(res);
                o.message = rs::errorMessage(res);
                if (res.status == 201) {
                    const json::Value body = res.json();
                    o.createdId = std::string((kind == 0 ? body.at("api_key").at("id") : body.at("id")).as_string());
                }
            } catch (const std::exception& e) {
                o.failure = e.what();
            }
            o.answeredAt = Clock::now();
            std::lock_guard lock(mutex);
            outcomes.push_back(std::move(o));
        }
    };
    constexpr int kClients = 8;
    // How many answers so far were ok and how many failed; with `since`,
    // only of requests sent from then on.
    auto count = [&](bool ok, std::optional<Clock::time_point> since = {}) {
        std::lock_guard lock(mutex);
        return std::count_if(outcomes.begin(), outcomes.end(), [&](const Outcome& o) {
            return (o.status == 200 || o.status == 201) == ok && (!since || o.sentAt >= *since);
        });
    };
    // An assertion returning early still stops the clients and waits for them.
    vt::TestThreads clients([&] { stop = true; });
    for (int i = 0; i < kClients; ++i) {
        clients.start(client, i);
    }

    // Every client has been answered a few times, then the database stops
    // until the clients have met it dead a few times each.
    ASSERT_TRUE(vt::eventually([&] { return count(true) >= 3 * kClients; })) << "the clients never got going";
    const auto stoppingAt = Clock::now();
    cluster.stop("fast");
    const auto stoppedAt = Clock::now();
    EXPECT_TRUE(vt::eventually([&] { return count(false, stoppedAt) >= 3 * kClients; }))
        << "the dead database failed " << count(false, stoppedAt) << " requests";
    cluster.start();
    const auto backAt = Clock::now();
    // Then every client succeeds again, and goes on a while after that.
    auto clientsBack = [&] {
        std::lock_guard lock(mutex);
        std::set<int> back;
        for (const Outcome& o : outcomes) {
            if (o.sentAt >= backAt && (o.status == 200 || o.status == 201)) {
                back.insert(o.client);
            }
        }
        return static_cast<int>(back.size());
    };
    EXPECT_TRUE(vt::eventually([&] { return clientsBack() == kClients; }))
        << clientsBack() << " of " << kClients << " clients succeeded after the database came back";
    const auto allBackAt = Clock::now();
    EXPECT_TRUE(vt::eventually([&] { return count(true, allBackAt) >= 3 * kClients; }));
    stop = true;
    clients.join();

    std::size_t failedDuringOutage = 0;
    std::optional<Clock::time_point> firstSuccessAfter;
    std::vector<std::string> createdIds;
    // When each client first succeeded with a request sent after the restart.
    std::map<int, Clock::time_point> backSince;
    for (const Outcome& o : outcomes) {
        if (o.sentAt >= backAt && (o.status == 200 || o.status == 201) &&
            (!backSince.contains(o.client) || o.answeredAt < backSince[o.client])) {
            backSince[o.client] = o.answeredAt;
        }
    }
    for (const Outcome& o : outcomes) {
        ASSERT_TRUE(o.failure.empty()) << "a request got no answer: " << o.failure;
        if (o.status == 200 || o.status == 201) {
            if (!o.createdId.empty()) {
                createdIds.push_back(o.createdId);
            }
            if (o.sentAt >= backAt && (!firstSuccessAfter || o.answeredAt < *firstSuccessAfter)) {
                firstSuccessAfter = o.answeredAt;
            }
            continue;
        }
        // Anything but success is the handlers' own 500 envelope.
        EXPECT_EQ(o.status, 500) << o.code << " " << o.message;
        EXPECT_EQ(o.code, "server_error");
        EXPECT_TRUE(o.message == "Failed to list API keys." || o.message == "Failed to generate API key." ||
                    o.message == "Something went wrong.")
            << o.message;
        EXPECT_GE(o.answeredAt, stoppingAt) << "a request failed before the database went away";
        ++failedDuringOutage;
        // Once the database is back, no failure lingers: a client that has
        // succeeded again fails no later request.
        const auto back = backSince.find(o.client);
        EXPECT_TRUE(back == backSince.end() || o.sentAt < back->second)
            << "client " << o.client << " failed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(o.sentAt - back->second).count()
            << " ms after it had succeeded again";
    }
    std::printf("requests=%zu failed_during_outage=%zu first_success_after_restart_ms=%lld\n", outcomes.size(),
                failedDuringOutage,
                firstSuccessAfter ? static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               *firstSuccessAfter - backAt)
                                                               .count())
                                  : -1LL);
    EXPECT_GT(failedDuringOutage, 0u) << "the restart caught no request; the scenario proved nothing";
    ASSERT_TRUE(firstSuccessAfter.has_value()) << "no request succeeded after the database came back";

    // The same process served throughout and its pool is within bounds.
    EXPECT_TRUE(server.process().running());
    EXPECT_EQ(server.process().pid(), pid);
    auto stats = vt::request("GET", base + "/debug/db/stats").json();
    EXPECT_LE(stats.at("total_conns").as_int64(), 4);
    EXPECT_EQ(stats.at("max_conns").as_int64(), 4);

    // Every key and sale whose 201 reached a client was committed, and no
    // sale was left in part by the restart.
    auto pool = rs::openPool(cluster.url(), 1);
    for (const std::string& id : createdIds) {
        EXPECT_EQ(pool->exec("SELECT 1 FROM api_keys WHERE id::text = $1 UNION ALL "
                             "SELECT 1 FROM sales WHERE id::text = $1",
                             {id})
                      .size(),
                  1u)
            << id;
    }
    auto partial = pool->exec(R"sql(
        SELECT s.id::text FROM sales s
        WHERE (SELECT count(*) FROM sale_items i WHERE i.sale_id = s.id) <> 1
           OR (SELECT count(*) FROM sale_payments p WHERE p.sale_id = s.id) <> 1
           OR (SELECT count(*) FROM stock_movements m WHERE m.notes = 'POS sale ' || s.id::text) <> 1
           OR (SELECT count(*) FROM finance_transactions f WHERE f.source_record_id = s.id::text) <> 1)sql");
    EXPECT_EQ(partial.size(), 0u) << "sales left in part";
    auto stock = pool->exec("SELECT i.quantity::float8, sum(m.quantity_delta)::float8 FROM stock_items i "
                            "JOIN stock_movements m ON m.item_id = i.id GROUP BY i.id, i.quantity");
    ASSERT_EQ(stock.size(), 1u);
    EXPECT_EQ(stock[0].get<double>(0), stock[0].get<double>(1));
}

} // namespace

// With the database down, the guards answer in their order: a request
// without a session is refused first; a session the server cannot look up is
// answered by the session guard, whatever business the request names or
// leaves out; a cached session that names no business is refused for that.
TEST(DatabaseRestart, WhileTheDatabaseIsDownTheSessionGuardAnswersBeforeTheBusinessGuard) {
    rs::OwnCluster cluster;
    rs::TestServer server(
        {.databaseUrl = cluster.url(), .yaml = "database:\n  connection_wait_seconds: 3600\n", .env = {}});
    auto owner = [&] {
        auto pool = rs::openPool(cluster.url(), 1);
        return authtest::createOwner(*pool);
    }();
    const std::string base = server.baseUrl();
    // The owner's session is cached; no other is.
    ASSERT_EQ(vt::request("GET", base + "/api/auth/context", {}, owner.headers()).status, 200);
    cluster.stop("fast");

    const std::string cached = owner.headers().at("Authorization");
    const std::string unknown = "Bearer 0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
    const struct {
        const char* name;
        std::map<std::string, std::string> headers;
        long status;
        const char* code;
    } cases[] = {
        {"no session", {}, 401, "unauthorized"},
        {"unknown session, no business", {{"Authorization", unknown}}, 500, "server_error"},
        {"unknown session, a business", {{"Authorization", unknown}, {"X-Business-ID", owner.businessId}}, 500,
         "server_error"},
        {"cached session, no business", {{"Authorization", cached}}, 400, "missing_business"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto headers = c.headers;
        headers["Content-Type"] = "application/json";
        const auto answer = vt::request("POST", base + "/api/customers", R"({"name":"Walk-in"})", headers);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (answer.status == c.status) {
            EXPECT_EQ(std::string(answer.json().at("error").at("code").as_string()), c.code) << answer.body;
        }
    }
}
