// The server killed with SIGKILL while clients ring up sales at full speed,
// then started again. Every sale whose 201 reached a client is in the
// database with all its lines, payments, movements and ledger rows; no sale
// exists in part; every item's stock equals the sum of its movements; and
// clients that send their unanswered sales again with the same request ids
// end with each sale exactly once.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <numeric>
#include <random>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

constexpr int kClients = 16;
constexpr int kRounds = 3;
constexpr int kItems = 6;
// Sales of one business take their receipt numbers one at a time; several
// businesses keep more sales between commit and answer when the kill comes.
constexpr int kBusinesses = 4;

/// One sale as a client sends it; its customer name carries its request id
/// so that each row in the database can be traced back to its request.
struct SaleRequest {
    std::string deviceId;
    std::string requestId;
    std::string body;
    std::size_t lines = 0;
    std::size_t payments = 0;
};

struct Outcome {
    SaleRequest request;
    bool answered = false;
    std::string saleId; // from the 201
};

SaleRequest makeSale(int round, int client, int n, const std::vector<std::string>& items, std::mt19937& rng) {
    SaleRequest r;
    r.deviceId = "till-" + std::to_string(client);
    r.requestId = "sale-" + std::to_string(round) + "-" + std::to_string(client) + "-" + std::to_string(n);
    json::Array lines;
    double total = 0;
    std::vector<std::size_t> picks(items.size());
    std::iota(picks.begin(), picks.end(), 0);
    std::shuffle(picks.begin(), picks.end(), rng);
    r.lines = 1 + rng() % 3;
    for (std::size_t i = 0; i < r.lines; ++i) {
        const double quantity = 1 + static_cast<double>(rng() % 3);
        const double price = 250 + static_cast<double>(rng() % 100);
        total += quantity * price;
        lines.push_back(json::Object{{"stock_item_id", items[picks[i]]},
                                     {"item_name", "cart name"},
                                     {"quantity", quantity},
                                     {"unit_price", price}});
    }
    json::Array payments;
    r.payments = 1 + rng() % 2;
    if (r.payments == 1) {
        payments.push_back(json::Object{{"method", "Cash"}, {"amount", total}, {"reference", ""}});
    } else {
        payments.push_back(json::Object{{"method", "Cash"}, {"amount", 100.0}, {"reference", ""}});
        payments.push_back(json::Object{{"method", "Mobile Money"}, {"amount", total - 100}, {"reference", "MM"}});
    }
    json::Object body{{"request_id", r.requestId},
                      {"device_id", r.deviceId},
                      {"customer_name", r.requestId},
                      {"amount_paid", total},
                      {"items", std::move(lines)},
                      {"payments", std::move(payments)}};
    r.body = json::stringify(body);
    return r;
}

/// A business with its owner's headers and its stock items.
struct Shop {
    std::string businessId;
    std::map<std::string, std::string> headers;
    std::vector<std::string> items;
};

/// What the database holds of one sale.
struct StoredSale {
    std::string id;
    std::int64_t lines, payments, movements, ledgerRows;
    double total, lineTotals;
};

std::map<std::string, std::vector<StoredSale>> storedSales(db::Pool& pool, const std::string& businessId) {
    std::map<std::string, std::vector<StoredSale>> byRequest;
    auto rows = pool.exec(R"sql(
        SELECT s.id::text, s.customer_name,
               (SELECT count(*) FROM sale_items i WHERE i.sale_id = s.id),
               (SELECT count(*) FROM sale_payments p WHERE p.sale_id = s.id),
               (SELECT count(*) FROM stock_movements m
                 WHERE m.movement_type = 'sale' AND m.notes = 'POS sale ' || s.id::text),
               (SELECT count(*) FROM finance_transactions f
                 WHERE f.source = 'pos' AND f.source_record_id = s.id::text),
               s.total_amount::float8,
               (SELECT coalesce(sum(i.line_total), 0)::float8 FROM sale_items i WHERE i.sale_id = s.id)
        FROM sales s WHERE s.business_id = $1)sql",
                          {businessId});
    for (const db::Row row : rows) {
        byRequest[row.get<std::string>(1)].push_back(StoredSale{row.get<std::string>(0), row.get<std::int64_t>(2),
                                                                row.get<std::int64_t>(3), row.get<std::int64_t>(4),
                                                                row.get<std::int64_t>(5), row.get<double>(6),
                                                                row.get<double>(7)});
    }
    return byRequest;
}

/// Every sale complete, and every item's stock the sum of its movements.
void expectConsistent(db::Pool& pool, const std::string& businessId, const std::map<std::string, SaleRequest>& sent) {
    for (const auto& [requestId, sales] : storedSales(pool, businessId)) {
        auto it = sent.find(requestId);
        ASSERT_NE(it, sent.end()) << "a sale nobody sent: " << requestId;
        for (const StoredSale& s : sales) {
            SCOPED_TRACE(requestId + " " + s.id);
            EXPECT_EQ(s.lines, static_cast<std::int64_t>(it->second.lines));
            EXPECT_EQ(s.movements, static_cast<std::int64_t>(it->second.lines));
            EXPECT_EQ(s.payments, static_cast<std::int64_t>(it->second.payments));
            EXPECT_EQ(s.ledgerRows, static_cast<std::int64_t>(it->second.payments));
            EXPECT_NEAR(s.total, s.lineTotals, 0.005);
        }
    }
    auto stock = pool.exec(R"sql(
        SELECT i.name, i.quantity::float8, coalesce(sum(m.quantity_delta), 0)::float8
        FROM stock_items i LEFT JOIN stock_movements m ON m.item_id = i.id
        WHERE i.business_id = $1 GROUP BY i.id, i.name, i.quantity)sql",
                           {businessId});
    ASSERT_EQ(stock.size(), static_cast<std::size_t>(kItems));
    for (const db::Row row : stock) {
        EXPECT_NEAR(row.get<double>(1), row.get<double>(2), 0.0005) << row.get<std::string>(0);
    }
}

/// One round: clients ring up sales until the server is killed under them;
/// the database is checked, the server started again, and every client
/// sends again what went unanswered and repeats one answered sale.
void runRound(int round, rs::TestServer& server, const std::vector<Shop>& shops, db::Pool& pool,
              std::map<std::string, SaleRequest>& sent, std::size_t& answered, std::size_t& unansweredTotal,
              std::size_t& committedButUnanswered) {
    const std::string base = server.baseUrl();
    std::atomic<int> created{0};
    std::vector<std::vector<Outcome>> outcomes(kClients);
    // An assertion returning early still ends the clients (their requests
    // fail once the server is gone) and waits for them.
    vt::TestThreads clients([&] { server.kill(); });
    for (int c = 0; c < kClients; ++c) {
        clients.start([&, c] {
            const Shop& shop = shops[c % kBusinesses];
            std::mt19937 rng(static_cast<unsigned>(round * kClients + c));
            for (int n = 0;; ++n) {
                Outcome o{makeSale(round, c, n, shop.items, rng), false, {}};
                try {
                    auto res = vt::request("POST", base + "/api/pos/sales", o.request.body, shop.headers);
                    ASSERT_EQ(res.status, 201) << res.body;
                    o.answered = true;
                    o.saleId = std::string(res.json().at("id").as_string());
                    ++created;
                } catch (const std::exception&) {
                    outcomes[c].push_back(std::move(o));
                    return;
                }
                outcomes[c].push_back(std::move(o));
            }
        });
    }
    ASSERT_TRUE(vt::eventually([&] { return created >= 200; })) << "the clients never got going: " << created;
    server.kill();
    clients.join();
    if (::testing::Test::HasFatalFailure()) {
        return;
    }

    std::vector<std::pair<const Outcome*, const Shop*>> unanswered;
    for (int c = 0; c < kClients; ++c) {
        for (const Outcome& o : outcomes[c]) {
            sent[o.request.requestId] = o.request;
            if (o.answered) {
                ++answered;
            } else {
                unanswered.emplace_back(&o, &shops[c % kBusinesses]);
            }
        }
    }
    unansweredTotal += unanswered.size();

    // After the crash: every acknowledged sale is there, complete; nothing
    // is there in part.
    std::map<std::string, std::vector<StoredSale>> storedBeforeRetry;
    for (const Shop& shop : shops) {
        storedBeforeRetry.merge(storedSales(pool, shop.businessId));
    }
    for (const auto& list : outcomes) {
        for (const Outcome& o : list) {
            if (!o.answered) {
                continue;
            }
            auto it = storedBeforeRetry.find(o.request.requestId);
            ASSERT_NE(it, storedBeforeRetry.end()) << "acknowledged sale lost: " << o.request.requestId;
            ASSERT_EQ(it->second.size(), 1u) << o.request.requestId;
            EXPECT_EQ(it->second[0].id, o.saleId);
        }
    }
    for (const Shop& shop : shops) {
        expectConsistent(pool, shop.businessId, sent);
    }

    server.start();
    for (const auto& [o, shop] : unanswered) {
        auto res = vt::request("POST", server.baseUrl() + "/api/pos/sales", o->request.body, shop->headers);
        ASSERT_EQ(res.status, 201) << o->request.requestId << ": " << res.body;
        const std::string id(res.json().at("id").as_string());
        if (auto it = storedBeforeRetry.find(o->request.requestId); it != storedBeforeRetry.end()) {
            // Committed before the kill: the retry gets that sale back.
            EXPECT_EQ(id, it->second[0].id) << o->request.requestId;
            ++committedButUnanswered;
        }
    }
    for (int c = 0; c < kClients; ++c) {
        const Outcome& first = outcomes[c].front();
        if (!first.answered) {
            continue;
        }
        auto res = vt::request("POST", server.baseUrl() + "/api/pos/sales", first.request.body,
                               shops[c % kBusinesses].headers);
        ASSERT_EQ(res.status, 201) << res.body;
        EXPECT_EQ(std::string(res.json().at("id").as_string()), first.saleId) << "a repeat made a new sale";
    }
}

class Crash : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
    }
};

TEST_F(Crash, KilledMidLoadLosesNoAcknowledgedSaleAndRetriesCreateEachSaleOnce) {
    vt::TestDatabase db;
    // The sales of one business wait their turn for its receipt numbers: the
    // pool's wait is held far beyond the test, so that a busy machine answers
    // no sale with "busy".
    rs::TestServer server({.databaseUrl = db.url(), .yaml = "database:\n  connection_wait_seconds: 3600\n", .env = {}});
    std::vector<Shop> shops;
    for (int b = 0; b < kBusinesses; ++b) {
        auto owner = authtest::createOwner(*db.pool(), "owner" + std::to_string(b) + "@example.com",
                                           "Shop " + std::to_string(b));
        Shop shop{owner.businessId, owner.headers(), {}};
        shop.headers["Content-Type"] = "application/json";
        for (int i = 0; i < kItems; ++i) {
            auto res = vt::request("POST", server.baseUrl() + "/api/stock/items",
                                   R"({"name":"Crash item )" + std::to_string(i) +
                                       R"(","tracking_type":"bulk","quantity":1000000,"cost_price":100,"selling_price":300})",
                                   shop.headers);
            ASSERT_EQ(res.status, 201) << res.body;
            shop.items.emplace_back(res.json().at("id").as_string());
        }
        shops.push_back(std::move(shop));
    }

    std::map<std::string, SaleRequest> sent;
    std::size_t answered = 0, unansweredTotal = 0, committedButUnanswered = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        runRound(round, server, shops, *db.pool(), sent, answered, unansweredTotal, committedButUnanswered);
        if (HasFatalFailure()) {
            return;
        }
    }

    // Each sale sent exactly once in the database, and everything adds up.
    std::map<std::string, std::vector<StoredSale>> stored;
    for (const Shop& shop : shops) {
        stored.merge(storedSales(*db.pool(), shop.businessId));
        expectConsistent(*db.pool(), shop.businessId, sent);
    }
    for (const auto& [requestId, request] : sent) {
        auto it = stored.find(requestId);
        ASSERT_NE(it, stored.end()) << "never recorded: " << requestId;
        EXPECT_EQ(it->second.size(), 1u) << "recorded more than once: " << requestId;
    }
    std::printf("rounds=%d sales acknowledged before a kill=%zu unanswered=%zu of which committed=%zu\n", kRounds,
                answered, unansweredTotal, committedButUnanswered);
}

} // namespace
