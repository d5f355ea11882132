// Every list answered 200 holds the rows of one moment, the one it began at,
// also when it pauses for its reader and carries on later with a new
// statement: rows changed while it waits come as they were, each once, none
// missing, and the sales list stays the 250 newest of its moment. A list that
// waits longer than the server keeps its moment ends unfinished, never whole
// and wrong, and the log says so. One whose moment is lost with the keeper's
// connection before its first statement begins again at a new moment.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/database/test_proxy.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

/// A spool far smaller than the lists, so that they pause; their clients
/// read at full speed once they read.
constexpr std::string_view kSmallSpool = "server:\n  spool_megabytes: 3\n  spool_share_megabytes: 1\n"
                                         "  answer_idle_seconds: 3600\n  rate_grace_seconds: 3600\n";

std::vector<std::string> ids(db::Pool& pool, const std::string& sql, const std::string& businessId) {
    std::vector<std::string> out;
    for (const db::Row row : pool.exec(sql, {businessId})) {
        out.push_back(row.get<std::string>(0));
    }
    return out;
}

/// Asks for the list, reads its first 100 KB, and waits until the list has
/// paused for its reader: it holds no turn and no connection, and its
/// writer waits until its client has taken what the spool holds of it.
std::unique_ptr<rs::RawClient> pausedList(rs::TestServer& server, const std::string& path,
                                          const std::map<std::string, std::string>& headers, std::string& raw) {
    auto client = std::make_unique<rs::RawClient>(server.port());
    // Sockets then hold a few megabytes at most, far from the whole answer;
    // the buffer stays large enough to be read at full speed.
    client->shrinkReceiveBuffer(256 * 1024);
    std::map<std::string, std::string> closing = headers;
    closing["Connection"] = "close";
    EXPECT_TRUE(client->send(rs::rawGet(path, closing)));
    raw = client->read(100 * 1024, vt::kEventLimit);
    EXPECT_EQ(rs::statusOf(raw), 200) << raw.substr(0, 300);
    EXPECT_NE(raw.find("Transfer-Encoding: chunked"), std::string::npos) << raw.substr(0, 300);
    json::Value stats;
    EXPECT_TRUE(vt::eventually([&] {
        stats = vt::request("GET", server.baseUrl() + "/debug/db/stats").json();
        return stats.at("list_turns_running").as_int64() == 0 && stats.at("acquired_conns").as_int64() == 0 &&
               stats.at("answers_paused").as_int64() == 1;
    })) << "the list never paused: " << json::stringify(stats);
    return client;
}

struct Edit {
    std::string base;
    std::map<std::string, std::string> headers;
    db::Pool& pool;
    std::string businessId;
    /// The list's ids at its start, in its order.
    const std::vector<std::string>& listed;
};

struct MomentCase {
    std::string name;
    std::string path;
    std::string key;
    std::function<void(db::Pool&, const std::string& businessId)> seed;
    /// The ids of the list in its order ($1 the business).
    std::string order;
    std::function<void(const Edit&)> edit;
};

void PrintTo(const MomentCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<MomentCase>& momentCases() {
    static const std::vector<MomentCase> cases = {
        {"a transaction already sent is re-dated to the ledger's end", "/api/finance/transactions", "transactions",
         [](db::Pool& pool, const std::string& businessId) { rs::seedLedger(pool, businessId, 40000); },
         "SELECT id::text FROM finance_transactions WHERE business_id = $1 "
         "ORDER BY transaction_date DESC, created_at DESC, id DESC",
         [](const Edit& e) {
             const auto res = vt::request("PATCH", e.base + "/api/finance/transactions/" + e.listed.front(),
                                          R"({"transaction_date":"2000-01-01","type":"Income",)"
                                          R"("category":"Sales Revenue","counterparty":"Party","account":"Cash",)"
                                          R"("description":"Re-dated","amount":12,"status":"Pending"})",
                                          e.headers);
             EXPECT_EQ(res.status, 200) << res.body.substr(0, 300);
         }},
        {"customers not yet sent are edited to the list's start", "/api/customers", "customers",
         [](db::Pool& pool, const std::string& businessId) {
             pool.exec("INSERT INTO customers (business_id, customer_code, name, phone, notes, created_at, updated_at) "
                       "SELECT $1, 'C-' || g, 'Customer ' || g, '555-' || g, repeat('n', 600), "
                       "now() - g * interval '1 second', now() - g * interval '1 second' "
                       "FROM generate_series(1, 20000) g",
                       {businessId});
         },
         "SELECT id::text FROM customers WHERE business_id = $1 AND status <> 'Archived' "
         "ORDER BY updated_at DESC, created_at DESC, id DESC",
         [](const Edit& e) {
             for (std::size_t i = 1; i <= 10; ++i) {
                 const auto res = vt::request("PATCH", e.base + "/api/customers/" + e.listed[e.listed.size() - i],
                                              R"({"name":"Edited customer","phone":"555-0000"})", e.headers);
                 EXPECT_EQ(res.status, 200) << res.body.substr(0, 300);
             }
         }},
        {"sales come while the sales list waits", "/api/pos/sales", "sales",
         [](db::Pool& pool, const std::string& businessId) {
             pool.exec("INSERT INTO sales (business_id, receipt_number, total_amount, notes, created_at) "
                       "SELECT $1, 'RCP-' || g, 1, repeat('s', 60000), now() - g * interval '1 minute' "
                       "FROM generate_series(1, 300) g",
                       {businessId});
         },
         "SELECT id::text FROM sales WHERE business_id = $1 ORDER BY created_at DESC, id DESC LIMIT 250",
         [](const Edit& e) {
             e.pool.exec("INSERT INTO sales (business_id, receipt_number, total_amount, notes) "
                         "SELECT $1, 'RCP-NEW-' || g, 1, 'new' FROM generate_series(1, 20) g",
                         {e.businessId});
         }},
    };
    return cases;
}

class ListMoments : public ::testing::TestWithParam<MomentCase> {};

TEST_P(ListMoments, RowsChangedWhileAListWaitsComeAsTheyWereAtItsStart) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    const MomentCase& c = GetParam();
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "moment@example.com", "Moment");
    c.seed(*db.pool(), shop.businessId);
    const std::vector<std::string> expected = ids(*db.pool(), c.order, shop.businessId);
    rs::TestServer server({.databaseUrl = db.url(), .yaml = std::string(kSmallSpool), .env = {}});

    std::string raw;
    auto client = pausedList(server, c.path, shop.headers(), raw);
    c.edit({server.baseUrl(), shop.headers(), *db.pool(), shop.businessId, expected});

    bool ended = false;
    raw += rs::readRest(*client, true, ended);
    const std::vector<std::string> listed = rs::listedIds(raw, c.key);
    ASSERT_FALSE(listed.empty()) << "not a whole answer: " << raw.size() << " bytes";
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_TRUE(listed == expected) << "the list is not its rows at its start, in order, every row once";
}

INSTANTIATE_TEST_SUITE_P(Edits, ListMoments, ::testing::ValuesIn(momentCases()),
                         [](const ::testing::TestParamInfo<MomentCase>& info) {
                             return std::to_string(info.index);
                         });

// A list last answered in one piece runs without a moment; when its rows
// have grown past one piece by its next request, it takes a moment before
// anything goes out and shows the rows of that moment across its pauses.
TEST(ListMomentRestart, AShortListTakesNoMomentAndOneThatGrewLongKeepsOneAcrossAPause) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "restart@example.com", "Restart");
    const MomentCase& customers = momentCases()[1];
    db.pool()->exec("INSERT INTO customers (business_id, customer_code, name, phone) VALUES ($1, 'C-0', 'Customer 0', '555-0')",
                    {shop.businessId});
    rs::TestServer server({.databaseUrl = db.url(), .yaml = std::string(kSmallSpool), .env = {}});
    const auto moments = [&] {
        return vt::request("GET", server.baseUrl() + "/debug/db/stats").json().at("moment_count").as_int64();
    };

    const std::int64_t before = moments();
    const auto first = vt::request("GET", server.baseUrl() + customers.path, {}, shop.headers());
    ASSERT_EQ(first.status, 200) << first.body.substr(0, 300);
    EXPECT_EQ(json::parse(first.body).at(customers.key).as_array().size(), 1u);
    EXPECT_EQ(moments(), before) << "a list of one row took a moment";

    customers.seed(*db.pool(), shop.businessId);
    const std::vector<std::string> expected = ids(*db.pool(), customers.order, shop.businessId);
    std::string raw;
    auto client = pausedList(server, customers.path, shop.headers(), raw);
    EXPECT_EQ(moments(), before + 1);
    customers.edit({server.baseUrl(), shop.headers(), *db.pool(), shop.businessId, expected});

    bool ended = false;
    raw += rs::readRest(*client, true, ended);
    const std::vector<std::string> listed = rs::listedIds(raw, customers.key);
    ASSERT_FALSE(listed.empty()) << "not a whole answer: " << raw.size() << " bytes";
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_TRUE(listed == expected) << "the list is not its rows at its start, in order, every row once";
}

// With a moment kept for 2 s, a list whose reader reads nothing for longer
// loses it: once the keeper says so in the log, the rest of the answer comes
// without its closing chunk.
TEST(ListMomentLimit, AListWaitingPastItsMomentEndsUnfinishedAndTheLogSaysSo) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "expiry@example.com", "Expiry");
    rs::seedLedger(*db.pool(), shop.businessId, 40000);
    rs::TestServer server(
        {.databaseUrl = db.url(), .yaml = std::string(kSmallSpool) + "  list_moment_seconds: 2\n", .env = {}});

    std::string raw;
    auto client = pausedList(server, "/api/finance/transactions", shop.headers(), raw);
    ASSERT_TRUE(vt::eventually([&] {
        return server.process().log().find("a list's moment expired before its reader took it") != std::string::npos;
    })) << server.process().log();

    bool ended = false;
    raw += rs::readRest(*client, true, ended);
    EXPECT_TRUE(ended) << "the answer was not ended";
    EXPECT_FALSE(raw.ends_with("\r\n0\r\n\r\n")) << "a list that lost its moment came whole";
    EXPECT_TRUE(rs::listedIds(raw, "transactions").empty());
    EXPECT_TRUE(vt::eventually([&] {
        return server.process().log().find("the list's moment expired before its reader took it") !=
               std::string::npos;
    })) << server.process().log();
    // A list asked afresh has a moment of its own.
    const auto again = vt::request("GET", server.baseUrl() + "/api/customers", {}, shop.headers());
    EXPECT_EQ(again.status, 200) << again.body.substr(0, 300);
}

// A list's first read keeps nothing of the keeper's, so a keeper connection
// ended by the database costs it nothing; a paused list that held the lost
// moment ends unfinished, never whole and wrong, and the log names the lost
// connection; the next list keeps a moment of its own and comes whole.
TEST(ListMomentLost, AListWhoseKeeperIsLostWhileItWaitsEndsUnfinishedAndTheNextIsWhole) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kRows = 40000;
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "lost@example.com", "Lost");
    rs::seedLedger(*db.pool(), shop.businessId, kRows);
    rs::TestServer server({.databaseUrl = db.url(), .yaml = std::string(kSmallSpool), .env = {}});
    const std::string base = server.baseUrl();

    std::string pausedRaw;
    auto paused = pausedList(server, "/api/finance/transactions", shop.headers(), pausedRaw);
    auto admin = db.pool();
    const auto keeper = admin->exec("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                    "AND state = 'idle in transaction' AND backend_xmin IS NOT NULL");
    ASSERT_EQ(keeper.size(), 1u) << "the paused list's moment is not kept by the keeper alone";
    const auto pid = keeper[0].get<std::int64_t>(0);
    admin->exec("SELECT pg_terminate_backend($1)", {pid});
    ASSERT_TRUE(vt::eventually([&] {
        return admin->exec("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid})[0].get<int>(0) == 0;
    }));

    // Another shop's list of many pieces, asked meanwhile, needs nothing of
    // the keeper's.
    const auto other = authtest::createOwner(*db.pool(), "lost-beside@example.com", "Beside");
    rs::seedLedger(*db.pool(), other.businessId, 2000);
    const auto whole = vt::request("GET", base + "/api/finance/transactions", {}, other.headers());
    ASSERT_EQ(whole.status, 200) << whole.body.substr(0, 300) << "\n" << server.process().log();
    EXPECT_EQ(whole.json().at("transactions").as_array().size(), 2000u);

    bool ended = false;
    pausedRaw += rs::readRest(*paused, true, ended);
    EXPECT_TRUE(ended) << "the answer was not ended";
    EXPECT_FALSE(pausedRaw.ends_with("\r\n0\r\n\r\n")) << "a list that lost its moment came whole";
    const std::string log = server.process().log();
    EXPECT_NE(log.find("the keeper of moments lost its connection"), std::string::npos) << log;
    EXPECT_NE(log.find("the moment is no longer kept: the keeper of moments lost its connection"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("expired"), std::string::npos) << log;

    // The next paused list keeps a new moment and comes whole.
    std::string nextRaw;
    auto next = pausedList(server, "/api/finance/transactions", shop.headers(), nextRaw);
    nextRaw += rs::readRest(*next, true, ended);
    EXPECT_EQ(rs::listedIds(nextRaw, "transactions").size(), static_cast<std::size_t>(kRows));
}

// Two shops' ledgers whose rows interleave, read by a list that pauses
// again and again through a 1 MB share while the other shop writes: every
// resume starts its index at the last row, so PostgreSQL writes no temporary
// file (with nothing turned off), and the server's own stops read as no
// failed query in its log. A second list of the shop waits for room while
// the first holds the spool: it is answered whole once room comes, or 503
// before its header once its wait runs out, never 500.
TEST(ListStops, APausedListOfInterleavedRowsResumesWithoutSortingAndItsStopsAreNoFailures) {
    if (vt::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    constexpr int kRows = 60000;
    vt::TestDatabase db;
    const auto shop = authtest::createOwner(*db.pool(), "interleaved@example.com", "Interleaved");
    const auto other = authtest::createOwner(*db.pool(), "interleaved-beside@example.com", "Beside");
    auto admin = db.pool();
    admin->exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, "
                "category, counterparty, account, reference, description, amount, status, source) "
                "SELECT CASE WHEN g % 2 = 0 THEN $1::uuid ELSE $2::uuid END, 'FIN-' || lpad(g::text, 6, '0'), "
                "DATE '2024-01-01' + (g % 1095), 'Income', 'Sales Revenue', 'Party ' || g, 'Cash', 'REF-' || g, "
                "'Ledger entry ' || g, 10 + g % 5000, 'Pending', 'manual' FROM generate_series(1, $3::int) g",
                {shop.businessId, other.businessId, 2 * kRows});
    admin->exec("ANALYZE finance_transactions");
    auto tempFiles = [&] {
        return admin->exec("SELECT temp_files FROM pg_stat_database WHERE datname = current_database()")[0]
            .get<std::int64_t>(0);
    };
    const std::int64_t before = tempFiles();
    auto backends = [&] {
        return admin->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()")[0]
            .get<int>(0);
    };
    const int own = backends();
    std::optional<rs::TestServer> server;
    server.emplace(rs::ServerSetup{.databaseUrl = db.url(), .yaml = std::string(kSmallSpool), .env = {}});
    const std::string base = server->baseUrl();

    std::string raw;
    auto client = pausedList(*server, "/api/finance/transactions", shop.headers(), raw);
    // Once the server's socket holds what it may leave unsent (its low-water
    // mark), its client shut, nothing more of the paused list leaves the
    // spool: the room it holds stays as it is.
    ASSERT_TRUE(vt::eventually([&] { return rs::unsentToClient(*client, server->port()) >= 64 * 1024; }))
        << rs::unsentToClient(*client, server->port());
    // Another list of the shop waits for room within its wait: it comes
    // whole, or is refused before its header once the wait runs out.
    const auto second = vt::request("GET", base + "/api/finance/transactions", {}, shop.headers());
    if (second.status == 503) {
        EXPECT_NE(second.body.find("server_busy"), std::string::npos) << second.body.substr(0, 300);
    } else {
        ASSERT_EQ(second.status, 200) << second.body.substr(0, 300);
        EXPECT_EQ(second.json().at("transactions").as_array().size(), static_cast<std::size_t>(kRows));
    }
    // The other shop writes while the list waits.
    for (int i = 0; i < 5; ++i) {
        admin->exec("UPDATE finance_transactions SET description = description || '.' WHERE business_id = $1 AND "
                    "transaction_no = 'FIN-000001'",
                    {other.businessId});
    }
    bool ended = false;
    raw += rs::readRest(*client, true, ended);
    EXPECT_EQ(rs::listedIds(raw, "transactions").size(), static_cast<std::size_t>(kRows));

    const std::string log = server->process().log();
    EXPECT_EQ(log.find("query_error"), std::string::npos) << log;
    EXPECT_EQ(log.find("panic recovered"), std::string::npos) << log;
    // The server's connections flush their counts as they close.
    server.reset();
    ASSERT_TRUE(vt::eventually([&] { return backends() <= own; })) << backends() << " backends, " << own << " before";
    admin->exec("SELECT pg_stat_clear_snapshot()");
    EXPECT_EQ(tempFiles(), before) << "a list's read sorted its rows on disk";
}

} // namespace
