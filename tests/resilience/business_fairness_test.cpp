// One business never holds up another, and a shop alone is never held up by
// shares. Long lists and writes held in the database by a lock the test
// takes (with the server's waits configured far longer than any run): a shop
// alone with writes held is served from the idle pool, and its sales beside
// its imports past its share; a business takes the idle pool but a
// reserve, and all its keys and sessions stand in its one line; the
// documentation, the sign-in page and sessions not cached yet pass
// a full line of strangers; a burst of one business's lists, more than the
// server has worker threads, leaves another business's lists and writes
// served; long writes of businesses within their shares leave a further
// business's sales served; the lists of many businesses leave connections
// for a further business's short requests, and a turn for a shop whose lists are short; strangers naming a
// business never wait before its own lists; and a request that waits for
// another request's load of its session, when that load cannot finish, is
// told the server is busy.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;
using Clock = std::chrono::steady_clock;

namespace {

/// More than the server's worker threads (64).
constexpr int kBurst = 100;
/// The longest any request here is waited for; far below the server's waits.
constexpr auto kAnswerBound = std::chrono::seconds(90);
/// No wait of the server runs out while a test holds its lock.
const std::string kLongWaits = "  connection_wait_seconds: 36000\n";

void seedLedger(db::Pool& pool, const std::string& businessId, int rows = 20) {
    pool.exec("INSERT INTO finance_transactions (business_id, transaction_no, transaction_date, transaction_type, "
              "category, counterparty, account, reference, description, amount, status, source) "
              "SELECT $1, 'FIN-' || lpad(g::text, 6, '0'), DATE '2024-01-01', 'Income', 'Sales Revenue', 'Party', "
              "'Cash', 'REF-' || g, 'Ledger entry', 10, 'Pending', 'manual' FROM generate_series(1, $2::int) g",
              {businessId, std::to_string(rows)});
}

std::string rawPost(const std::string& path, const std::map<std::string, std::string>& headers,
                    const std::string& body) {
    std::string out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// A stock item of the business with plenty to sell.
std::string seedItem(db::Pool& pool, const std::string& businessId) {
    return pool
        .exec("INSERT INTO stock_items (business_id, name, quantity, selling_price) "
              "VALUES ($1, 'Soap', 100000, 2.5) RETURNING id::text",
              {businessId})[0]
        .get<std::string>(0);
}

std::string saleBody(const std::string& item) {
    return R"({"amount_paid":2.5,"items":[{"stock_item_id":")" + item + R"(","quantity":1,"unit_price":2.5}]})";
}

std::string orderBody(const std::string& item) {
    return R"({"customer_name":"Web","customer_phone":"1","items":[{"product_id":")" + item + R"(","quantity":1}]})";
}

/// Statements of the database waiting for a lock.
std::int64_t lockWaits(db::Pool& pool) {
    return pool
        .exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
              "AND wait_event_type = 'Lock'")[0]
        .get<std::int64_t>(0);
}

/// Waits until `ready` holds of the server's pool and list figures.
void waitForStats(const std::string& base, const std::function<bool(const json::Value&)>& ready,
                  const std::string& what) {
    json::Value stats;
    ASSERT_TRUE(vt::eventually([&] {
        stats = vt::request("GET", base + "/debug/db/stats").json();
        return ready(stats);
    })) << what << ": " << json::stringify(stats);
}

std::int64_t figure(const json::Value& stats, const char* key) {
    return stats.at(key).as_int64();
}

/// Waits until `running` of `total` requests run on their turns of `kind`
/// ("request_turns" or "list_turns"), each of them waiting for a lock, and
/// the others wait for their turns.
void waitForTurns(const std::string& base, db::Pool& pool, const std::string& kind, std::int64_t running,
                  std::int64_t total, const std::string& what) {
    waitForStats(
        base,
        [&](const json::Value& s) {
            const std::int64_t runs = figure(s, (kind + "_running").c_str());
            return runs == running && runs + figure(s, (kind + "_waiting").c_str()) == total &&
                   lockWaits(pool) == running;
        },
        what);
}

/// `owner` sells `item` and lists its customers, both answered in time.
void expectSellsAndLists(const std::string& base, const authtest::SignedInOwner& owner, const std::string& item) {
    auto headers = owner.headers();
    headers["Content-Type"] = "application/json";
    auto sale = vt::request("POST", base + "/api/pos/sales", saleBody(item), headers, kAnswerBound);
    EXPECT_EQ(sale.status, 201) << sale.body;
    auto list = vt::request("GET", base + "/api/customers", {}, owner.headers(), kAnswerBound);
    EXPECT_EQ(list.status, 200) << list.body;
}

/// Ledger lists of one business asked on connections of their own.
struct LedgerLists {
    std::vector<std::unique_ptr<rs::RawClient>> clients;

    void ask(int port, const authtest::SignedInOwner& owner, int count) {
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<rs::RawClient>(port));
            ASSERT_TRUE(clients.back()->send(rs::rawGet("/api/finance/transactions", owner.headers())));
        }
    }

    /// Every list is answered whole with 200.
    void expectAllAnswered() {
        int answered = 0;
        for (auto& client : clients) {
            auto answer = client->readResponse(kAnswerBound);
            answered += answer && rs::statusOf(*answer) == 200 && answer->find("FIN-000020") != std::string::npos;
        }
        EXPECT_EQ(answered, static_cast<int>(clients.size()));
    }
};

class BusinessFairness : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
    }

    std::optional<vt::TestDatabase> db;
};

TEST_F(BusinessFairness, ABurstOfOneBusinesssListsHoldsUpNoOtherBusiness) {
    auto hog = authtest::createOwner(*db->pool(), "hog@example.com", "Hog Shop");
    auto other = authtest::createOwner(*db->pool(), "other@example.com", "Other Shop");
    seedLedger(*db->pool(), hog.businessId);
    rs::TestServer server({.databaseUrl = db->url(),
                           .yaml = "database:\n  max_open_connections: 8\n  list_connections: 5\n" + kLongWaits,
                           .env = {}});
    const std::string base = server.baseUrl();

    // The hog's lists stay in the database while the test holds the ledger.
    auto locker = db->pool()->begin();
    locker.exec("LOCK TABLE finance_transactions IN ACCESS EXCLUSIVE MODE");
    LedgerLists burst;
    burst.ask(server.port(), hog, kBurst);
    // Three run (the business's turns), the rest wait: more lists than the
    // server has threads to run requests on.
    waitForStats(
        base,
        [&](const json::Value& s) {
            const std::int64_t running = figure(s, "list_turns_running");
            return running == 3 && running + figure(s, "list_turns_waiting") >= 64 && lockWaits(*db->pool()) == 3;
        },
        "the hog's lists never filled its turns");

    // Another business lists, writes and reads meanwhile.
    auto headers = other.headers();
    auto list = vt::request("GET", base + "/api/customers", {}, headers, kAnswerBound);
    EXPECT_EQ(list.status, 200) << list.body;
    headers["Content-Type"] = "application/json";
    auto created = vt::request("POST", base + "/api/customers", R"({"name":"Walk-in buyer","phone":"0700000001"})",
                               headers, kAnswerBound);
    ASSERT_EQ(created.status, 201) << created.body;
    auto read = vt::request("GET", base + "/api/customers/" + std::string(created.json().at("id").as_string()), {},
                            other.headers(), kAnswerBound);
    EXPECT_EQ(read.status, 200) << read.body;

    locker.rollback();
    burst.expectAllAnswered();
}

TEST_F(BusinessFairness, StrangersNamingABusinessNeverStandBeforeItsLists) {
    auto shop = authtest::createOwner(*db->pool(), "shop@example.com", "Shop");
    auto other = authtest::createOwner(*db->pool(), "other@example.com", "Other Shop");
    seedLedger(*db->pool(), shop.businessId);
    rs::TestServer server({.databaseUrl = db->url(),
                           .yaml = "database:\n  max_open_connections: 8\n  list_connections: 5\n" + kLongWaits,
                           .env = {}});
    const std::string base = server.baseUrl();
    // Both owners have been seen before (the app reads the session and the
    // settings before any list).
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, shop.headers(), kAnswerBound).status, 200);
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, other.headers(), kAnswerBound).status, 200);

    // The shop's lists fill its turns.
    auto locker = db->pool()->begin();
    locker.exec("LOCK TABLE finance_transactions IN ACCESS EXCLUSIVE MODE");
    LedgerLists own;
    own.ask(server.port(), shop, 3);
    waitForStats(
        base,
        [&](const json::Value& s) { return figure(s, "list_turns_running") == 3 && lockWaits(*db->pool()) == 3; },
        "the shop's lists never filled its turns");

    // Then lists asked in the shop's name by a made-up session, by no
    // session and by the owner of another business, and after them one more
    // of the shop's own.
    std::map<std::string, std::string> madeUp = {{"Authorization", "Bearer made-up-token"},
                                                  {"X-Business-ID", shop.businessId}};
    std::map<std::string, std::string> none = {{"X-Business-ID", shop.businessId}};
    std::map<std::string, std::string> outsider = other.headers();
    outsider["X-Business-ID"] = shop.businessId;
    const struct {
        const char* who;
        std::map<std::string, std::string> headers;
        long status;
    } strangers[] = {
        {"a made-up session", madeUp, 401}, {"no session", none, 401}, {"another shop's owner", outsider, 403}};
    constexpr int kEach = 10;
    std::vector<std::unique_ptr<rs::RawClient>> strangerClients;
    for (const auto& stranger : strangers) {
        for (int i = 0; i < kEach; ++i) {
            strangerClients.push_back(std::make_unique<rs::RawClient>(server.port()));
            ASSERT_TRUE(strangerClients.back()->send(rs::rawGet("/api/finance/transactions", stranger.headers)));
        }
    }
    // They are refused from their headers, while the shop's lists still
    // hold its turns: none of them ever stands in the shop's line.
    for (std::size_t i = 0; i < strangerClients.size(); ++i) {
        const auto& stranger = strangers[i / kEach];
        const auto answer = strangerClients[i]->readResponse(kAnswerBound);
        ASSERT_TRUE(answer.has_value()) << stranger.who;
        EXPECT_EQ(rs::statusOf(*answer), stranger.status) << stranger.who << ": " << *answer;
    }
    own.ask(server.port(), shop, 1);
    waitForStats(
        base, [&](const json::Value& s) { return figure(s, "list_turns_waiting") == 1; },
        "the shop's fourth list never waited");

    // One of the shop's lists ends (its statement is cancelled): its turn
    // goes to the shop's fourth list. That list takes a connection and waits
    // on the ledger in its turn.
    const std::int64_t acquired = figure(vt::request("GET", base + "/debug/db/stats").json(), "acquire_count");
    ASSERT_EQ(db->pool()
                  ->exec("SELECT count(*) FROM (SELECT pg_cancel_backend(pid) FROM pg_stat_activity "
                         "WHERE datname = current_database() AND wait_event_type = 'Lock' LIMIT 1) c")[0]
                  .get<std::int64_t>(0),
              1);
    waitForStats(
        base,
        [&](const json::Value& s) { return figure(s, "acquire_count") > acquired && lockWaits(*db->pool()) == 3; },
        "the shop's fourth list never ran");
    const json::Value after = vt::request("GET", base + "/debug/db/stats").json();
    EXPECT_EQ(figure(after, "list_turns_running"), 3) << json::stringify(after);
    EXPECT_EQ(figure(after, "list_turns_waiting"), 0) << json::stringify(after);

    locker.rollback();
    int ownAnswered = 0;
    for (auto& client : own.clients) {
        const auto answer = client->readResponse(kAnswerBound);
        ownAnswered += answer && rs::statusOf(*answer) == 200 ? 1 : 0;
    }
    EXPECT_EQ(ownAnswered, 3) << "all but the cancelled list";
}

TEST_F(BusinessFairness, ListsOfManyBusinessesLeaveConnectionsForShortRequests) {
    constexpr int kBusinesses = 5;
    constexpr int kListsEach = 3;
    std::vector<authtest::SignedInOwner> readers;
    for (int i = 0; i < kBusinesses; ++i) {
        readers.push_back(authtest::createOwner(*db->pool(), "reader" + std::to_string(i) + "@example.com",
                                                "Reader " + std::to_string(i)));
        seedLedger(*db->pool(), readers.back().businessId);
    }
    auto latecomer = authtest::createOwner(*db->pool(), "late@example.com", "Late Shop");
    auto shop = authtest::createOwner(*db->pool(), "shop@example.com", "Short Lists Shop");
    // Lists may hold half the pool: two connections, one of them kept for
    // lists whose last answer was short.
    rs::TestServer server({.databaseUrl = db->url(), .yaml = "database:\n  max_open_connections: 4\n" + kLongWaits,
                           .env = {}});
    const std::string base = server.baseUrl();
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, shop.headers()).status, 200);

    auto locker = db->pool()->begin();
    locker.exec("LOCK TABLE finance_transactions IN ACCESS EXCLUSIVE MODE");
    LedgerLists ledgers;
    for (const auto& reader : readers) {
        ledgers.ask(server.port(), reader, kListsEach);
    }
    waitForStats(
        base,
        [&](const json::Value& s) {
            return figure(s, "list_turns_running") + figure(s, "list_turns_waiting") == kBusinesses * kListsEach &&
                   lockWaits(*db->pool()) >= 1;
        },
        "the lists never took their share of the pool");

    // A business whose session is not loaded yet signs in, sells and reads.
    auto context = vt::request("GET", base + "/api/auth/context", {}, latecomer.headers(), kAnswerBound);
    EXPECT_EQ(context.status, 200) << context.body;
    auto headers = latecomer.headers();
    headers["Content-Type"] = "application/json";
    auto created = vt::request("POST", base + "/api/customers", R"({"name":"Late buyer","phone":"0700000002"})",
                               headers, kAnswerBound);
    ASSERT_EQ(created.status, 201) << created.body;
    auto read = vt::request("GET", base + "/api/customers/" + std::string(created.json().at("id").as_string()), {},
                            latecomer.headers(), kAnswerBound);
    EXPECT_EQ(read.status, 200) << read.body;
    // A shop whose list was short lists again beside the long ones.
    EXPECT_EQ(vt::request("GET", base + "/api/customers", {}, shop.headers(), kAnswerBound).status, 200);
    const json::Value stats = vt::request("GET", base + "/debug/db/stats").json();
    EXPECT_EQ(figure(stats, "list_turns_running"), 1) << json::stringify(stats);
    EXPECT_EQ(figure(stats, "list_turns_limit"), 2);

    locker.rollback();
    ledgers.expectAllAnswered();
    // The latecomer's list, asked last, is served too.
    EXPECT_EQ(vt::request("GET", base + "/api/customers", {}, latecomer.headers(), kAnswerBound).status, 200);
}

/// What keeps a session load held: a lock, and the request stuck on it, if
/// any. Going, it lets the load go, then waits for that request.
struct HeldLoad {
    std::future<vt::HttpResponse> stuckRequest;
    db::Tx lock;
};

/// Requests of one sender on connections of their own, and their answers.
struct Burst {
    std::vector<std::unique_ptr<rs::RawClient>> clients;

    void send(int port, const std::string& request, int count) {
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<rs::RawClient>(port));
            ASSERT_TRUE(clients.back()->send(request));
        }
    }
    /// The status of every answer, by status.
    std::map<int, int> statuses(std::vector<std::string>* bodies = nullptr) {
        std::map<int, int> counts;
        for (auto& client : clients) {
            auto answer = client->readResponse(kAnswerBound);
            ++counts[answer ? rs::statusOf(*answer) : 0];
            if (bodies != nullptr && answer) {
                bodies->push_back(*answer);
            }
        }
        return counts;
    }
};

TEST_F(BusinessFairness, AShopAloneIsServedFromTheIdlePoolWhileItsWritesAreHeld) {
    auto shop = authtest::createOwner(*db->pool(), "shop@example.com", "Shop");
    const std::string item = seedItem(*db->pool(), shop.businessId);
    // A share of two connections of eight.
    rs::TestServer server(
        {.databaseUrl = db->url(), .yaml = "database:\n  max_open_connections: 8\n" + kLongWaits, .env = {}});
    const std::string base = server.baseUrl();
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, shop.headers(), kAnswerBound).status, 200);

    // Two of the shop's writes, a share's worth, are held in the database.
    auto locker = db->pool()->begin();
    locker.exec("SELECT 1 FROM stock_items WHERE id = $1 FOR UPDATE", {item});
    Burst writes;
    ASSERT_NO_FATAL_FAILURE(writes.send(server.port(), rawPost("/api/pos/sales", shop.headers(), saleBody(item)), 2));
    waitForTurns(base, *db->pool(), "request_turns", 2, 2, "the shop's writes never reached the database");

    // No one else wants the pool: the shop's other requests are served.
    for (const char* path : {"/api/settings", "/api/auth/me", "/api/customers"}) {
        auto answer = vt::request("GET", base + path, {}, shop.headers(), kAnswerBound);
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    }

    locker.rollback();
    EXPECT_EQ(writes.statuses(), (std::map<int, int>{{201, 2}}));
}

/// An import of serialized rows of new items, the serials of import `n`.
std::string serialImport(int n) {
    std::string rows;
    for (int r = 1; r <= 3; ++r) {
        const std::string id = std::to_string(n) + "-" + std::to_string(r);
        rows += std::string(rows.empty() ? "" : ",") + R"({"index":)" + std::to_string(r) + R"(,"name":"Phone )" + id +
                R"(","tracking_type":"serial","cost_price":100,"selling_price":150,"serials":["SN-)" + id + R"("]})";
    }
    return R"({"rows":[)" + rows + "]}";
}

TEST_F(BusinessFairness, AShopAloneSellsBesideItsImportsPastItsShare) {
    auto shop = authtest::createOwner(*db->pool(), "shop@example.com", "Shop");
    auto other = authtest::createOwner(*db->pool(), "other@example.com", "Other Shop");
    const std::string item = seedItem(*db->pool(), shop.businessId);
    const std::string otherItem = seedItem(*db->pool(), other.businessId);
    // A share of two connections of eight, two kept in reserve.
    rs::TestServer server(
        {.databaseUrl = db->url(), .yaml = "database:\n  max_open_connections: 8\n" + kLongWaits, .env = {}});
    const std::string base = server.baseUrl();
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, shop.headers(), kAnswerBound).status, 200);
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, other.headers(), kAnswerBound).status, 200);

    // The shop's imports wait for its serial lock, which the test holds: all
    // the pool but the reserve runs them, past the shop's share, and one
    // more waits for its turn.
    auto locker = db->pool()->begin();
    locker.exec("SELECT pg_advisory_xact_lock(hashtext('veltmark.serials'), hashtext($1::text))", {shop.businessId});
    Burst imports;
    for (int i = 0; i < 7; ++i) {
        ASSERT_NO_FATAL_FAILURE(imports.send(server.port(), rawPost("/api/stock/import", shop.headers(), serialImport(i)), 1));
    }
    waitForTurns(base, *db->pool(), "request_turns", 6, 7, "the shop's imports never reached the database");

    // The till's sales are served beside them, one after another, and so is
    // another business that comes.
    auto headers = shop.headers();
    headers["Content-Type"] = "application/json";
    for (int i = 0; i < 3; ++i) {
        auto sale = vt::request("POST", base + "/api/pos/sales", saleBody(item), headers, kAnswerBound);
        EXPECT_EQ(sale.status, 201) << sale.body;
    }
    expectSellsAndLists(base, other, otherItem);
    waitForStats(
        base, [](const json::Value& s) { return figure(s, "request_turns_long_running") == 6; },
        "the imports hold their turns");

    locker.rollback();
    EXPECT_EQ(imports.statuses(), (std::map<int, int>{{200, 7}}));
}

TEST_F(BusinessFairness, AFurtherBusinessSellsBesideOthersLongOrdersWithinTheirShares) {
    auto till = authtest::createOwner(*db->pool(), "till@example.com", "Till Shop");
    const std::string tillItem = seedItem(*db->pool(), till.businessId);
    // Four web shops, each with orders of 700 lines (about 40 KB): long work.
    std::vector<std::string> shops;
    std::vector<std::string> keys;
    std::vector<std::string> orders;
    for (int i = 0; i < 4; ++i) {
        auto shop = authtest::createOwner(*db->pool(), "web" + std::to_string(i) + "@example.com", "Web Shop");
        std::string lines;
        for (const auto& row : db->pool()->exec("INSERT INTO stock_items (business_id, name, quantity, selling_price) "
                                                "SELECT $1, 'Part ' || g, 100000, 2.5 FROM generate_series(1, 700) g "
                                                "RETURNING id::text",
                                                {shop.businessId})) {
            lines += std::string(lines.empty() ? "" : ",") + R"({"product_id":")" + row.get<std::string>(0) +
                     R"(","quantity":1})";
        }
        shops.push_back(shop.businessId);
        keys.push_back(authtest::createAPIKey(*db->pool(), shop.businessId, "publishable"));
        orders.push_back(R"({"customer_name":"Web","customer_phone":"1","items":[)" + lines + "]}");
    }
    // A share of two connections of eight, two kept in reserve.
    rs::TestServer server(
        {.databaseUrl = db->url(), .yaml = "database:\n  max_open_connections: 8\n" + kLongWaits, .env = {}});
    const std::string base = server.baseUrl();
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, till.headers(), kAnswerBound).status, 200);
    for (const std::string& key : keys) {
        ASSERT_EQ(vt::request("GET", base + "/api/v1/storefront/products", {}, {{"X-Publishable-Key", key}}, kAnswerBound)
                      .status,
                  200);
    }

    // Each shop sends two orders, its share, held on its stock rows: all the
    // pool but the reserve runs them, and the rest wait for their turns.
    auto locker = db->pool()->begin();
    for (const std::string& shop : shops) {
        locker.exec("SELECT 1 FROM stock_items WHERE business_id = $1 FOR UPDATE", {shop});
    }
    Burst writes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(writes.send(
            server.port(), rawPost("/api/v1/storefront/orders", {{"X-Publishable-Key", keys[i]}}, orders[i]), 2));
    }
    waitForTurns(base, *db->pool(), "request_turns", 6, 8, "the web shops' orders never reached the database");

    // The till's sales and lists are not held behind them.
    expectSellsAndLists(base, till, tillItem);

    locker.rollback();
    EXPECT_EQ(writes.statuses(), (std::map<int, int>{{201, 8}}));
}

TEST_F(BusinessFairness, ABusinessTakesTheIdlePoolButAReserveAndItsKeysShareItsOneLine) {
    auto hog = authtest::createOwner(*db->pool(), "hog@example.com", "Hog Shop");
    auto other = authtest::createOwner(*db->pool(), "other@example.com", "Other Shop");
    const std::string hogItem = seedItem(*db->pool(), hog.businessId);
    const std::string otherItem = seedItem(*db->pool(), other.businessId);
    std::vector<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(authtest::createAPIKey(*db->pool(), hog.businessId, "publishable"));
    }
    std::vector<std::string> overKeys;
    for (int i = 0; i < kBurst; ++i) {
        overKeys.push_back(rawPost("/api/v1/storefront/orders", {{"X-Publishable-Key", keys[i % keys.size()]}},
                                   orderBody(hogItem)));
    }
    const struct {
        const char* name;
        std::string yaml;
        std::vector<std::string> requests;
        /// The hog's requests running at once.
        std::int64_t running;
    } bursts[] = {
        // Alone, the hog takes all but the reserve of a share: six of eight.
        {"till sales of one business", "", {rawPost("/api/pos/sales", hog.headers(), saleBody(hogItem))}, 6},
        // With a reserve of all but a share, the shares bind whoever asks:
        // five keys and a session of one business hold one share.
        {"storefront orders over five keys and the till's sales", "  reserve_connections: 6\n",
         [&] {
             auto mixed = overKeys;
             mixed.push_back(rawPost("/api/pos/sales", hog.headers(), saleBody(hogItem)));
             return mixed;
         }(),
         2},
    };
    for (const auto& burst : bursts) {
        SCOPED_TRACE(burst.name);
        rs::TestServer server({.databaseUrl = db->url(),
                               .yaml = "database:\n  max_open_connections: 8\n" + kLongWaits + burst.yaml,
                               .env = {}});
        const std::string base = server.baseUrl();
        ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, other.headers(), kAnswerBound).status, 200);
        // The hog's writes stay in the database while the test holds its item.
        auto locker = db->pool()->begin();
        locker.exec("SELECT 1 FROM stock_items WHERE id = $1 FOR UPDATE", {hogItem});
        Burst writes;
        for (int i = 0; i < kBurst; ++i) {
            ASSERT_NO_FATAL_FAILURE(writes.send(server.port(), burst.requests[i % burst.requests.size()], 1));
        }
        // The server has read every write; the hog holds its connections,
        // and its other writes wait for their turns, holding none.
        ASSERT_TRUE(vt::eventually([&] {
            return rs::heldConnections(server.process().pid(), server.port(), true) == kBurst &&
                   lockWaits(*db->pool()) >= 2;
        })) << "the hog's writes never reached the database";
        waitForTurns(base, *db->pool(), "request_turns", burst.running, kBurst, "the hog's writes never took their turns");

        // Another business sells and lists meanwhile.
        expectSellsAndLists(base, other, otherItem);

        locker.rollback();
        EXPECT_EQ(writes.statuses(), (std::map<int, int>{{201, kBurst}}));
    }
}

TEST_F(BusinessFairness, WhatTouchesNoDatabaseAndSessionsNotCachedPassAFullLineOfStrangers) {
    auto shop = authtest::createOwner(*db->pool(), "shop@example.com", "Shop");
    auto newcomer = authtest::createOwner(*db->pool(), "new@example.com", "New Shop");
    const std::string item = seedItem(*db->pool(), shop.businessId);
    rs::TestServer server(
        {.databaseUrl = db->url(), .yaml = "database:\n  max_open_connections: 8\n" + kLongWaits, .env = {}});
    const std::string base = server.baseUrl();
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, shop.headers(), kAnswerBound).status, 200);

    // Sign-in codes sent by no one known fill the strangers' line, then the
    // shop's writes take the pool but the reserve, all held in the database.
    auto items = db->pool()->begin();
    items.exec("SELECT 1 FROM stock_items WHERE id = $1 FOR UPDATE", {item});
    auto codes = db->pool()->begin();
    codes.exec("LOCK TABLE otp_challenges IN ACCESS EXCLUSIVE MODE");
    constexpr int kCodes = 10;
    Burst signIns;
    ASSERT_NO_FATAL_FAILURE(signIns.send(
        server.port(), rawPost("/api/auth/otp/verify", {}, R"({"email":"someone@example.com","code":"123456"})"),
        kCodes));
    waitForTurns(base, *db->pool(), "request_turns_strangers", 2, kCodes, "the sign-ins never filled their line");
    Burst writes;
    ASSERT_NO_FATAL_FAILURE(writes.send(server.port(), rawPost("/api/pos/sales", shop.headers(), saleBody(item)), kBurst));
    // Of eight, the strangers hold two and the shop four: two stay free.
    waitForStats(
        base,
        [&](const json::Value& s) {
            return figure(s, "request_turns_running") == 4 && figure(s, "request_turns_strangers_running") == 2 &&
                   figure(s, "request_turns_waiting") == kBurst - 4 + kCodes - 2 && lockWaits(*db->pool()) == 6;
        },
        "the writes never filled their turns");

    // The documentation and the sign-in page take no turn.
    for (const char* path : {"/docs", "/api/openapi.json", "/api/auth/login", "/auth/web", "/favicon.ico"}) {
        auto answer = vt::request("GET", base + path, {}, {}, kAnswerBound);
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    }
    // A shop whose session this server has not seen is checked under a
    // short turn of its own, then served in its own line.
    for (const char* path : {"/api/settings", "/api/auth/me"}) {
        auto answer = vt::request("GET", base + path, {}, newcomer.headers(), kAnswerBound);
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    }

    items.rollback();
    codes.rollback();
    EXPECT_EQ(writes.statuses(), (std::map<int, int>{{201, kBurst}}));
    EXPECT_EQ(signIns.statuses().count(0), 0u) << "a sign-in was never answered";
}

TEST_F(BusinessFairness, StrangersStandInOneLineWhateverTheyName) {
    auto shop = authtest::createOwner(*db->pool(), "shop@example.com", "Shop");
    const std::string item = seedItem(*db->pool(), shop.businessId);
    rs::TestServer server(
        {.databaseUrl = db->url(), .yaml = "database:\n  max_open_connections: 8\n" + kLongWaits, .env = {}});
    const std::string base = server.baseUrl();
    // The shop has been seen before.
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, shop.headers(), kAnswerBound).status, 200);

    // Sessions and keys that are not known yet are read from the database,
    // which the test holds.
    auto locker = db->pool()->begin();
    locker.exec("LOCK TABLE sessions, api_keys IN ACCESS EXCLUSIVE MODE");
    constexpr int kEach = 10;
    Burst strangers;
    for (int i = 0; i < kEach; ++i) {
        const std::string n = std::to_string(i);
        const std::string madeUpBusiness = "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n;
        // Writes naming businesses of their own, storefront reads with keys of
        // their own, and lists naming no business.
        ASSERT_NO_FATAL_FAILURE(strangers.send(server.port(),
                       rawPost("/api/pos/sales",
                               {{"Authorization", "Bearer made-up-sale-" + n}, {"X-Business-ID", madeUpBusiness}},
                               saleBody(item)),
                       1));
        ASSERT_NO_FATAL_FAILURE(
            strangers.send(server.port(), rs::rawGet("/api/v1/storefront/products",
                                                     {{"X-API-Key", "vlt_pk_live_made_up_" + n}}),
                           1));
        ASSERT_NO_FATAL_FAILURE(
            strangers.send(server.port(), rs::rawGet("/api/finance/transactions",
                                                     {{"Authorization", "Bearer made-up-list-" + n}}),
                           1));
    }
    // Their checks together hold one share: two connections of eight.
    const std::int64_t sent = 3 * kEach;
    waitForTurns(base, *db->pool(), "check_turns", 2, sent, "the strangers' checks held more than one share");

    // The shop sells and lists meanwhile.
    expectSellsAndLists(base, shop, item);

    locker.rollback();
    EXPECT_EQ(strangers.statuses(), (std::map<int, int>{{401, sent}}));
}

TEST_F(BusinessFairness, DocumentAndPurchaseListsWaitForTheirTurnsHoldingNoThread) {
    auto hog = authtest::createOwner(*db->pool(), "hog@example.com", "Hog Shop");
    auto other = authtest::createOwner(*db->pool(), "other@example.com", "Other Shop");
    const std::string otherItem = seedItem(*db->pool(), other.businessId);
    rs::TestServer server({.databaseUrl = db->url(),
                           .yaml = "database:\n  max_open_connections: 8\n  list_connections: 5\n" + kLongWaits,
                           .env = {}});
    const std::string base = server.baseUrl();

    for (const auto& [path, table] : {std::pair{"/api/documents", "documents"},
                                      std::pair{"/api/purchasing", "purchase_orders"}}) {
        SCOPED_TRACE(path);
        auto locker = db->pool()->begin();
        locker.exec(std::string("LOCK TABLE ") + table + " IN ACCESS EXCLUSIVE MODE");
        Burst lists;
        ASSERT_NO_FATAL_FAILURE(lists.send(server.port(), rs::rawGet(path, hog.headers()), kBurst));
        // Three run (the business's turns), all the others wait for theirs:
        // more than the server has threads to run requests on.
        waitForTurns(base, *db->pool(), "list_turns", 3, kBurst, "the hog's lists never waited for their turns");

        expectSellsAndLists(base, other, otherItem);

        locker.rollback();
        EXPECT_EQ(lists.statuses(), (std::map<int, int>{{200, kBurst}}));
    }
}

TEST_F(BusinessFairness, AWaitForATurnThatRunsOutIsAnsweredBusyAndLoggedSo) {
    auto hog = authtest::createOwner(*db->pool(), "hog@example.com", "Hog Shop");
    const std::string hogItem = seedItem(*db->pool(), hog.businessId);
    // Turns are waited for 1 s: six writes of a business alone (all but the
    // reserve of two) and three of its lists run at once.
    rs::TestServer server({.databaseUrl = db->url(),
                           .yaml = "database:\n  max_open_connections: 8\n  list_connections: 5\n"
                                   "  connection_wait_seconds: 1\n",
                           .env = {}});
    const std::string base = server.baseUrl();
    ASSERT_EQ(vt::request("GET", base + "/api/customers", {}, hog.headers(), kAnswerBound).status, 200);

    const struct {
        const char* name;
        std::string request;
        std::string lock;
        int running;
        int status;
        std::string logged;
    } cases[] = {
        {"till sales", rawPost("/api/pos/sales", hog.headers(), saleBody(hogItem)),
         "SELECT 1 FROM stock_items WHERE id = '" + hogItem + "' FOR UPDATE", 6, 201,
         "[Server] POST /api/pos/sales answered 503 server_busy: its turn did not come within the wait"},
        {"document lists", rs::rawGet("/api/documents", hog.headers()), "LOCK TABLE documents IN ACCESS EXCLUSIVE MODE",
         3, 200, "documents list_documents failed status=503 method=GET path=/api/documents"},
        {"purchase order lists", rs::rawGet("/api/purchasing", hog.headers()),
         "LOCK TABLE purchase_orders IN ACCESS EXCLUSIVE MODE", 3, 200,
         "purchasing list_purchases failed status=503 method=GET path=/api/purchasing"},
        {"ledgers", rs::rawGet("/api/finance/transactions", hog.headers()),
         "LOCK TABLE finance_transactions IN ACCESS EXCLUSIVE MODE", 3, 200,
         "finance list_transactions failed status=503 method=GET path=/api/finance/transactions"},
    };
    constexpr int kSent = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto locker = db->pool()->begin();
        locker.exec(c.lock);
        Burst burst;
        ASSERT_NO_FATAL_FAILURE(burst.send(server.port(), c.request, kSent));
        const auto told = [&] {
            std::size_t lines = 0;
            const std::string log = server.process().stdoutText() + server.process().log();
            for (std::size_t at = log.find(c.logged); at != std::string::npos; at = log.find(c.logged, at + 1)) {
                ++lines;
            }
            return lines;
        };
        const std::size_t before = told();
        // Those that found no turn within the wait are told so while the
        // others still run.
        ASSERT_TRUE(vt::eventually([&] { return told() == before + kSent - c.running; }))
            << server.process().stdoutText() << server.process().log();
        // Those with a turn may still be on their way to the held table.
        EXPECT_TRUE(vt::eventually([&] { return lockWaits(*db->pool()) == c.running; }))
            << "waiting on the lock: " << lockWaits(*db->pool());
        locker.rollback();
        std::vector<std::string> answers;
        EXPECT_EQ(burst.statuses(&answers), (std::map<int, int>{{c.status, c.running}, {503, kSent - c.running}}));
        for (const std::string& answer : answers) {
            if (rs::statusOf(answer) == 503) {
                EXPECT_NE(answer.find("\"server_busy\""), std::string::npos) << answer;
                EXPECT_NE(answer.find("Retry-After: 5"), std::string::npos) << answer;
            }
        }
    }
    const std::string log = server.process().stdoutText() + server.process().log();
    EXPECT_EQ(log.find("failed status=500"), std::string::npos) << log;
}

TEST_F(BusinessFairness, AShopThatNeverListedGetsItsFirstListsBesideOthersLongOnes) {
    constexpr int kBusinesses = 5;
    constexpr int kListsEach = 3;
    std::vector<authtest::SignedInOwner> readers;
    for (int i = 0; i < kBusinesses; ++i) {
        readers.push_back(authtest::createOwner(*db->pool(), "reader" + std::to_string(i) + "@example.com",
                                                "Reader " + std::to_string(i)));
        // A ledger longer than one piece of an answer.
        seedLedger(*db->pool(), readers.back().businessId, 1000);
    }
    auto newcomer = authtest::createOwner(*db->pool(), "new@example.com", "New Shop");
    // Lists may hold four connections of eight: two for any list, one for
    // the first lists of a business new to them, one for short lists.
    rs::TestServer server({.databaseUrl = db->url(),
                           .yaml = "database:\n  max_open_connections: 8\n  list_connections: 4\n" + kLongWaits,
                           .env = {}});
    const std::string base = server.baseUrl();
    // The readers have listed their ledgers before.
    for (const auto& reader : readers) {
        ASSERT_EQ(vt::request("GET", base + "/api/finance/transactions", {}, reader.headers(), kAnswerBound).status,
                  200);
    }

    auto locker = db->pool()->begin();
    locker.exec("LOCK TABLE finance_transactions IN ACCESS EXCLUSIVE MODE");
    LedgerLists ledgers;
    for (const auto& reader : readers) {
        ledgers.ask(server.port(), reader, kListsEach);
    }
    waitForStats(
        base,
        [&](const json::Value& s) {
            // Those that found the keeper's places taken wait for one
            // before their turn.
            return figure(s, "list_turns_running") == 2 &&
                   figure(s, "list_turns_waiting") + figure(s, "moment_place_waiting") ==
                       kBusinesses * kListsEach - 2 &&
                   lockWaits(*db->pool()) == 2;
        },
        "the ledgers never took the turns for any list");

    // The new shop's first lists, each short, are answered while the
    // ledgers are held.
    for (const char* path : {"/api/customers", "/api/suppliers", "/api/stock/items", "/api/employee"}) {
        auto list = vt::request("GET", base + path, {}, newcomer.headers(), kAnswerBound);
        EXPECT_EQ(list.status, 200) << path << ": " << list.body;
    }
    EXPECT_EQ(figure(vt::request("GET", base + "/debug/db/stats").json(), "list_turns_running"), 2);

    locker.rollback();
    int answered = 0;
    for (auto& client : ledgers.clients) {
        // Each answer is chunked: read to its last chunk.
        std::string answer;
        bool ended = false;
        while (!ended && answer.find("\r\n0\r\n\r\n") == std::string::npos) {
            const std::string more = client->readSome(kAnswerBound, &ended);
            if (more.empty() && !ended) {
                break;
            }
            answer += more;
        }
        answered += rs::statusOf(answer) == 200 && answer.find("FIN-001000") != std::string::npos;
    }
    EXPECT_EQ(answered, kBusinesses * kListsEach);
}

/// A session load that cannot finish, and how the requests that wait for it
/// learn it.
struct StuckLoad {
    const char* name;
    std::string yaml;
    /// Holds the load in the database.
    std::function<HeldLoad(rs::TestServer&, vt::TestDatabase&)> hold;
};

void PrintTo(const StuckLoad& s, std::ostream* os) {
    *os << s.name;
}

class SessionLoadWait : public ::testing::TestWithParam<StuckLoad> {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
    }
};

TEST_P(SessionLoadWait, ARequestWaitingForAStuckLoadOfItsSessionIsToldTheServerIsBusy) {
    vt::TestDatabase db;
    auto owner = authtest::createOwner(*db.pool());
    rs::TestServer server({.databaseUrl = db.url(), .yaml = GetParam().yaml, .env = {}});
    const std::string base = server.baseUrl();
    HeldLoad held = GetParam().hold(server, db);

    // Requests with one session that no request has loaded yet: one of them
    // loads it, the others wait for that load.
    std::vector<std::future<vt::HttpResponse>> requests;
    for (int i = 0; i < 4; ++i) {
        requests.push_back(std::async(std::launch::async, [&] {
            return vt::request("GET", base + "/api/customers", {}, owner.headers(), kAnswerBound);
        }));
    }
    // All but the one whose load is stuck answer while it still is.
    const auto ready = [&] {
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    };
    for (const auto deadline = Clock::now() + kAnswerBound; ready() < 3;) {
        ASSERT_LT(Clock::now(), deadline) << "the requests waiting for the load were never answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    held.lock.rollback();
    // The request that held the pool ends before the server does.
    if (held.stuckRequest.valid()) {
        const vt::HttpResponse res = held.stuckRequest.get();
        EXPECT_EQ(res.status, 201) << res.body;
    }
    int busy = 0;
    for (auto& request : requests) {
        const vt::HttpResponse res = request.get();
        if (res.status == 503) {
            ++busy;
            EXPECT_EQ(res.header("retry-after"), "5");
            EXPECT_EQ(rs::errorCode(res), "server_busy");
            EXPECT_EQ(rs::errorMessage(res), "The server is busy. Please try again in a moment.");
        } else {
            EXPECT_EQ(res.status, 200) << res.body;
        }
    }
    EXPECT_GE(busy, 3);
    EXPECT_EQ(vt::request("GET", base + "/api/customers", {}, owner.headers(), kAnswerBound).status, 200);
}

std::vector<StuckLoad> stuckLoads() {
    return {
        // The load waits on a lock of the sessions for as long as the test
        // holds it: the others give up after their 5 s.
        {"load held by a lock",
         {},
         [](rs::TestServer&, vt::TestDatabase& db) {
             auto locker = db.pool()->begin();
             locker.exec("LOCK TABLE sessions IN ACCESS EXCLUSIVE MODE");
             return HeldLoad{{}, std::move(locker)};
         }},
        // The load gets no connection within its wait (1 s): the pool's only
        // connection is held by another business's write stuck on a lock.
        {"load without a connection",
         "database:\n  max_open_connections: 1\n  connection_wait_seconds: 1\n",
         [](rs::TestServer& server, vt::TestDatabase& db) {
             auto writer = authtest::createOwner(*db.pool(), "writer@example.com", "Writer Shop");
             auto locker = db.pool()->begin();
             locker.exec("LOCK TABLE api_keys IN SHARE MODE");
             auto headers = writer.headers();
             headers["Content-Type"] = "application/json";
             // Its answer (or the exception of its failure) is kept for the
             // test, which waits for it while the server still runs.
             auto write = std::async(std::launch::async, [base = server.baseUrl(), headers] {
                 return vt::request("POST", base + "/api/auth/api-keys", R"({"name":"held","key_type":"secret"})",
                                    headers, kAnswerBound);
             });
             EXPECT_TRUE(vt::eventually([&] { return lockWaits(*db.pool()) >= 1; }))
                 << "the write never took the connection";
             return HeldLoad{std::move(write), std::move(locker)};
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(Loads, SessionLoadWait, ::testing::ValuesIn(stuckLoads()), [](const auto& info) {
    std::string name;
    for (char c : std::string(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

} // namespace
