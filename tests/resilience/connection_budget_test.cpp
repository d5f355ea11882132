// With `max_open_connections` of 4, slow readers of seven shops beside a
// till never make the server hold more than 4 connections to PostgreSQL, the
// moments of their paused lists included, and every sale of the till is 201;
// with every slot of the database taken from outside while lists pause, no
// answer is cut after its 200: each comes whole or is refused before its
// header.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

constexpr int kShops = 7;
constexpr int kReadersPerShop = 2;
constexpr int kRows = 6000; // about 3 MB of ledger each, past the spool a shop may hold
constexpr int kBudget = 4;
constexpr std::size_t kStepBytes = 16 * 1024;

using Reader = rs::ListReader;

class ConnectionBudget : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
        auto admin = db->pool();
        for (int i = 0; i < kShops; ++i) {
            shops.push_back(authtest::createOwner(*admin, "budget" + std::to_string(i) + "@example.com",
                                                  "Budget " + std::to_string(i)));
            rs::seedLedger(*admin, shops.back().businessId, kRows);
        }
        till.emplace(authtest::createOwner(*admin, "budget-till@example.com", "Budget till"));
        item = admin
                   ->exec("INSERT INTO stock_items (business_id, name, quantity, selling_price) "
                          "VALUES ($1, 'Soap', 100000, 2.5) RETURNING id::text",
                          {till->businessId})[0]
                   .get<std::string>(0);
        // The server's connections are those of a role of its own: the test
        // counts them, and can fill the role's slots from outside.
        role = db->name() + "_budget";
        const std::string owner = admin->exec("SELECT current_user::text")[0].get<std::string>(0);
        admin->exec("CREATE ROLE " + role + " LOGIN IN ROLE " + owner);
        const std::string url = db->url();
        const std::size_t user = url.find("://") + 3;
        asRole = url.substr(0, user) + role + url.substr(url.find('@', user));
        server.emplace(rs::ServerSetup{.databaseUrl = asRole,
                                       .yaml = "server:\n  spool_megabytes: 3\n  spool_share_megabytes: 1\n"
                                               "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n"
                                               "database:\n  max_open_connections: " +
                                               std::to_string(kBudget) + "\n",
                                       .env = {}});
        base = server->baseUrl();
        for (int i = 0; i < kShops * kReadersPerShop; ++i) {
            readers.emplace_back();
            readers.back().of = &shops[static_cast<std::size_t>(i / kReadersPerShop)];
        }
    }

    void TearDown() override {
        for (PGconn* c : outside) {
            PQfinish(c);
        }
        if (db) {
            server.reset();
            db->pool()->exec("DROP ROLE IF EXISTS " + role);
        }
    }

    /// The connections the server holds to PostgreSQL now.
    int serverConnections() {
        return db->pool()
            ->exec("SELECT count(*) FROM pg_stat_activity WHERE usename = $1", {role})[0]
            .get<int>(0) -
               static_cast<int>(outside.size());
    }

    void ask(Reader& reader) {
        auto headers = reader.of->headers();
        headers["Connection"] = "close";
        reader.client = std::make_unique<rs::RawClient>(server->port());
        reader.client->shrinkReceiveBuffer(64 * 1024);
        reader.raw.clear();
        ASSERT_TRUE(reader.client->send(rs::rawGet("/api/finance/transactions", headers)));
    }

    /// One step of every reader whose answer has bytes waiting; a list
    /// refused before its header is asked again. False when none came
    /// within the event limit.
    bool step() {
        return rs::stepReaders(readers, std::chrono::duration_cast<std::chrono::milliseconds>(vt::kEventLimit),
                               kStepBytes, [this](Reader& reader) { ask(reader); });
    }

    bool allEnded() const {
        return std::all_of(readers.begin(), readers.end(), [](const Reader& r) { return r.ended; });
    }

    int sell() {
        auto headers = till->headers();
        headers["Content-Type"] = "application/json";
        return vt::request("POST", base + "/api/pos/sales",
                           R"({"amount_paid":2.5,"items":[{"stock_item_id":")" + item +
                               R"(","quantity":1,"unit_price":2.5}]})",
                           headers)
            .status;
    }

    /// Answers that came with a 200 and did not come whole.
    int cut() const {
        int n = 0;
        for (const Reader& reader : readers) {
            const bool whole = reader.raw.ends_with("\r\n0\r\n\r\n") &&
                               rs::listedIds(reader.raw, "transactions").size() == static_cast<std::size_t>(kRows);
            n += rs::statusOf(reader.raw) == 200 && !whole ? 1 : 0;
        }
        return n;
    }

    /// Lets the server's role hold no more than the server's budget, then
    /// opens connections of the role until the database refuses one: every
    /// slot the server does not hold is taken.
    void fillFromOutside() {
        db->pool()->exec("ALTER ROLE " + role + " CONNECTION LIMIT " + std::to_string(kBudget));
        for (;;) {
            PGconn* c = PQconnectdb(asRole.c_str());
            if (PQstatus(c) != CONNECTION_OK) {
                const std::string message = PQerrorMessage(c);
                PQfinish(c);
                ASSERT_NE(message.find("too many connections"), std::string::npos) << message;
                return;
            }
            outside.push_back(c);
        }
    }

    std::optional<vt::TestDatabase> db;
    std::vector<authtest::SignedInOwner> shops;
    std::optional<authtest::SignedInOwner> till;
    std::string item;
    std::string role;
    std::string asRole;
    std::optional<rs::TestServer> server;
    std::string base;
    std::vector<Reader> readers;
    std::vector<PGconn*> outside;
};

TEST_F(ConnectionBudget, SlowReadersOfSevenShopsBesideATillHoldNoMoreThanTheBudget) {
    for (Reader& reader : readers) {
        ASSERT_NO_FATAL_FAILURE(ask(reader));
    }
    int most = 0;
    int sales = 0;
    int sold = 0;
    for (int steps = 0; !allEnded(); ++steps) {
        ASSERT_TRUE(step()) << "no reader got a byte";
        most = std::max(most, serverConnections());
        if (steps % 8 == 0) {
            ++sales;
            sold += sell() == 201 ? 1 : 0;
            most = std::max(most, serverConnections());
        }
    }
    EXPECT_LE(most, kBudget) << "the server held more connections than max_open_connections";
    std::cout << "the server held at most " << most << " connections to PostgreSQL; " << sales << " sales\n";
    EXPECT_EQ(sold, sales) << "a sale beside the lists was not 201";
    EXPECT_EQ(cut(), 0);
    const auto stats = vt::request("GET", base + "/debug/db/stats").json();
    EXPECT_GT(stats.at("moment_count").as_int64() + stats.at("moment_share_count").as_int64(), 0)
        << "no list paused";
}

TEST_F(ConnectionBudget, ListsPausedWhileTheDatabaseIsFullAreNeverCutAfterTheir200) {
    // The database has room for the server's budget and no more.
    db->pool()->exec("ALTER ROLE " + role + " CONNECTION LIMIT " + std::to_string(kBudget));
    for (Reader& reader : readers) {
        ASSERT_NO_FATAL_FAILURE(ask(reader));
    }
    // Once lists have begun and paused, every slot is taken for a while.
    int steps = 0;
    for (; steps < 16 && !allEnded(); ++steps) {
        ASSERT_TRUE(step());
    }
    ASSERT_NO_FATAL_FAILURE(fillFromOutside());
    for (int full = 0; full < 200 && !allEnded(); ++full) {
        ASSERT_TRUE(step());
    }
    for (PGconn* c : outside) {
        PQfinish(c);
    }
    outside.clear();
    while (!allEnded()) {
        ASSERT_TRUE(step()) << "no reader got a byte";
    }
    EXPECT_EQ(cut(), 0) << "a list was cut after its 200";
}

} // namespace
