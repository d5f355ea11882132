// Guarantees the session checks against a real database: the shared cache
// (its 300 s window, logout, expiry, the full clear above 1000 entries), one
// query per token for requests that arrive together (its failure reaching
// each of them as an error of its own), the 5 s wait for a load in flight,
// and the normalisation of business ids and permission words.

#include "lib/core/auth/api/services/service.hpp"

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <thread>

namespace veltmark::auth {
namespace {

using namespace std::chrono_literals;
using authtest::FakeClock;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<veltmark::testing::TestDatabase>();
        db::PoolOptions options;
        options.connectionString = m_db->url();
        options.maxConns = 20;
        options.trace = [this](std::string_view sql, auto, auto, auto) {
            if (sql.find("FROM sessions s") != std::string_view::npos) {
                ++m_sessionQueries;
            }
        };
        m_pool = db::Pool::open(options, veltmark::testing::kEventLimit);
    }

    std::string bearer(const std::string& token) { return "Bearer " + token; }

    void revoke(const std::string& token) {
        m_pool->exec("UPDATE sessions SET revoked_at = now() WHERE token_hash = $1", {authtest::digest(token)});
    }

    // Holds an exclusive lock on `sessions`, so session queries wait.
    db::Tx lockSessions() {
        auto tx = m_db->pool()->begin();
        tx.exec("LOCK TABLE sessions IN ACCESS EXCLUSIVE MODE");
        return tx;
    }

    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
    std::shared_ptr<db::Pool> m_pool;
    std::atomic<int> m_sessionQueries{0};
};

TEST_F(SessionTest, CacheServesRevokedSessionOnlyWithinItsWindow) {
    FakeClock clock;
    Service service(authtest::testConfig(), m_pool, clock.fn());
    auto owner = authtest::createOwner(*m_pool, "cache@example.com");

    auto first = service.authenticate(bearer(owner.token));
    EXPECT_EQ(first.user.email, "cache@example.com");
    ASSERT_EQ(first.businesses.size(), 1u);
    EXPECT_EQ(first.businesses[0].role, "owner");
    EXPECT_FALSE(first.businesses[0].permissions.has_value());

    // Revoked elsewhere and given a second business: the cached state is
    // served, unchanged, up to an age of exactly 300 s.
    revoke(owner.token);
    authtest::addMember(*m_pool, owner.user.id, authtest::createBusiness(*m_pool, "Second"), "cashier", {"pos.view"});
    clock.advance(300s);
    EXPECT_EQ(service.authenticate(bearer(owner.token)).businesses.size(), 1u);
    EXPECT_EQ(m_sessionQueries.load(), 1);

    clock.advance(1s);
    try {
        service.authenticate(bearer(owner.token));
        FAIL() << "a revoked session was served after 301 s";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(kSessionInvalid));
    }

    // A live token older than the window is loaded again with today's state.
    std::string other = authtest::createSession(*m_pool, owner.user.id);
    EXPECT_EQ(service.authenticate(bearer(other)).businesses.size(), 2u);
    clock.advance(301s);
    auto reloaded = service.authenticate(bearer(other));
    ASSERT_EQ(reloaded.businesses.size(), 2u);
    EXPECT_EQ(reloaded.businesses[1].name, "Second");
    EXPECT_EQ(reloaded.businesses[1].permissionList(), std::vector<std::string>{"pos.view"});
}

TEST_F(SessionTest, LogoutAndExpiryEndACachedSessionAtOnce) {
    FakeClock clock;
    Service service(authtest::testConfig(), m_pool, clock.fn());
    auto owner = authtest::createOwner(*m_pool, "logout@example.com");
    service.authenticate(bearer(owner.token));
    service.logout("bearer   " + owner.token);
    EXPECT_THROW(service.authenticate(bearer(owner.token)), Error);
    // Logging out twice, or with a token nobody knows, is no error.
    EXPECT_NO_THROW(service.logout(bearer(owner.token)));
    EXPECT_NO_THROW(service.logout(bearer("unknown-token")));
    EXPECT_THROW(service.logout("Bearer"), Error);

    // A session that expires while cached is refused at once: once its end
    // has passed on the service's clock, the cached state is not served,
    // though the cache's window still runs (and the row, revoked meanwhile,
    // would only be found by a cache that served it).
    auto token = security::generateSessionToken();
    m_pool->exec("INSERT INTO sessions (user_id, token_hash, expires_at) VALUES ($1, $2, $3)",
                 {owner.user.id, token.digest, clock.now() + 200s});
    EXPECT_NO_THROW(service.authenticate(bearer(token.token)));
    revoke(token.token);
    clock.advance(201s);
    try {
        service.authenticate(bearer(token.token));
        FAIL() << "an expired session was served from the cache";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(kSessionInvalid));
    }
}

TEST_F(SessionTest, InsertAboveOneThousandEntriesClearsTheWholeCache) {
    Service service(authtest::testConfig(), m_pool);
    auto owner = authtest::createOwner(*m_pool, "bulk@example.com");
    service.authenticate(bearer(owner.token));
    revoke(owner.token);

    // 1100 more sessions whose tokens are "bulk-<n>".
    m_pool->exec("INSERT INTO sessions (user_id, token_hash, expires_at) "
                 "SELECT $1, encode(sha256(convert_to('bulk-' || n, 'UTF8')), 'hex'), now() + interval '1 hour' "
                 "FROM generate_series(1, 1100) AS n",
                 {owner.user.id});
    bool sawClear = false;
    for (int n = 1; n <= 1100 && !sawClear; ++n) {
        std::size_t before = sessionCacheSize();
        service.authenticate(bearer("bulk-" + std::to_string(n)));
        if (before > Service::kSessionCacheLimit) {
            EXPECT_EQ(before, Service::kSessionCacheLimit + 1);
            EXPECT_EQ(sessionCacheSize(), 1u);
            sawClear = true;
        } else {
            EXPECT_EQ(sessionCacheSize(), before + 1);
        }
    }
    EXPECT_TRUE(sawClear);
    // The revoked session went with the clear.
    EXPECT_THROW(service.authenticate(bearer(owner.token)), Error);
}

TEST_F(SessionTest, RequestsArrivingTogetherShareOneQueryAndItsOutcome) {
    Service service(authtest::testConfig(), m_pool);
    auto owner = authtest::createOwner(*m_pool, "burst@example.com");

    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "live token" : "unknown token");
        std::string header = bearer(known ? owner.token : std::string("no-such-token"));
        m_sessionQueries = 0;
        std::vector<std::future<std::string>> results;
        std::array<std::atomic<int>, 10> ids{};
        {
            auto lock = lockSessions();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                results.push_back(std::async(std::launch::async, [&, i] {
                    ids[i] = veltmark::testing::currentThreadId();
                    try {
                        return service.authenticate(header).user.id;
                    } catch (const Error& e) {
                        // Read as the guards read it, on every worker at once.
                        return std::string(e.is(kSessionInvalid) ? "" : "of another kind: ") + e.what();
                    }
                }));
            }
            // Every request has come: one waits for the locked table, the
            // others for its load.
            EXPECT_TRUE(veltmark::testing::eventually([&] {
                return std::all_of(ids.begin(), ids.end(),
                                   [](const auto& id) { return id != 0 && veltmark::testing::threadAsleep(id); });
            }));
        }
        for (auto& r : results) {
            EXPECT_EQ(r.get(), known ? owner.user.id : "session is invalid");
        }
        EXPECT_EQ(m_sessionQueries.load(), 1);
    }
}

TEST_F(SessionTest, WaiterGivesUpAfterFiveSecondsWhileTheLeaderSucceeds) {
    Service service(authtest::testConfig(), m_pool);
    auto owner = authtest::createOwner(*m_pool, "slow@example.com");
    m_sessionQueries = 0;

    std::future<std::string> leader;
    std::future<std::string> waiter;
    auto started = std::chrono::steady_clock::now();
    {
        auto lock = lockSessions();
        auto run = [&] {
            try {
                return service.authenticate(bearer(owner.token)).user.id;
            } catch (const Error& e) {
                return std::string(e.what());
            }
        };
        leader = std::async(std::launch::async, run);
        // The leader's query waits for the locked table before the waiter comes.
        ASSERT_TRUE(veltmark::testing::eventually([&] {
            return m_db->pool()
                       ->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                              "AND wait_event_type = 'Lock'")[0]
                       .get<std::int64_t>(0) >= 1;
        }));
        waiter = std::async(std::launch::async, run);
        EXPECT_EQ(waiter.get(), std::string(kSessionLoadTimeout.text));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
    }
    EXPECT_EQ(leader.get(), owner.user.id);
    // The leader cached the state: no further query.
    EXPECT_EQ(service.authenticate(bearer(owner.token)).user.id, owner.user.id);
    EXPECT_EQ(m_sessionQueries.load(), 1);
}

TEST_F(SessionTest, BusinessAndPermissionChecksNormaliseTheirInput) {
    Service service(authtest::testConfig(), m_pool);
    auto owner = authtest::createOwner(*m_pool, "norm@example.com");
    auto clerk = authtest::createUser(*m_pool, "clerk@example.com");
    authtest::addMember(*m_pool, clerk.id, owner.businessId, "Cashier", {"pos.create", "stock.view"});
    auto stranger = authtest::createUser(*m_pool, "stranger@example.com");

    EXPECT_TRUE(service.hasPermission(clerk.id, owner.businessId, "  POS ", "Create"));
    EXPECT_FALSE(service.hasPermission(clerk.id, owner.businessId, "pos", "delete"));
    EXPECT_TRUE(service.hasPermission(owner.user.id, owner.businessId, "finance", "delete"));

    auto kindOf = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(kindOf([&] { service.hasPermission(clerk.id, owner.businessId, " ", "view"); }), "forbidden");
    EXPECT_EQ(kindOf([&] { service.hasPermission(stranger.id, owner.businessId, "pos", "view"); }),
              "business access denied");
    EXPECT_EQ(kindOf([&] { service.authorizeBusiness(clerk.id, "   "); }), "missing business id");
    EXPECT_EQ(kindOf([&] { service.authorizeBusiness(stranger.id, owner.businessId); }), "business access denied");

    Business business = service.authorizeBusiness(clerk.id, "  " + owner.businessId + " ");
    EXPECT_EQ(business.role, "Cashier");
    EXPECT_EQ(business.permissionList(), (std::vector<std::string>{"pos.create", "stock.view"}));
    EXPECT_FALSE(business.pinEnabled);

    // An owner without permission rows: an empty list here, none in a session.
    EXPECT_EQ(service.authorizeBusiness(owner.user.id, owner.businessId).permissions, std::vector<std::string>{});
}

} // namespace
} // namespace veltmark::auth
