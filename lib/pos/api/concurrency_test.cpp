// Guarantees the sales module under real concurrency on PostgreSQL: the last
// units of an item are sold exactly once, a repeated sale is rung up once,
// receipt numbers stay unique and gapless across till sales and storefront
// orders, opposite line orders never deadlock, concurrent payments all count,
// a deletion racing payments leaves no ledger rows, and no route of one
// business reaches another's data.

#include "lib/pos/api/testing/pos_harness.hpp"
#include "lib/core/testing/threads.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veltmark::postest {
namespace {

class PosConcurrencyTest : public PosTest {};

std::string idOf(const json::Value& o) {
    return std::string(o.at("id").as_string());
}

/// Runs `task(i)` for i in [0, count) on `threads` threads at once.
void runParallel(int count, int threads, const std::function<void(int)>& task) {
    // The threads draw their indexes from this one counter, so each index runs exactly once,
    // whichever thread takes it. Every thread ends on its first draw at or past count.
    std::atomic<int> next{0};
    veltmark::testing::TestThreads workers;
    for (int t = 0; t < threads; ++t) {
        workers.start([&] {
            for (int i = next++; i < count; i = next++) {
                task(i);
            }
        });
    }
    workers.join();
}

// The isolation test looks for this customer name in what the other shop is shown.
json::Object storefrontOrder(json::Array items) {
    return {{"customer_name", "Web"}, {"customer_phone", "0700"}, {"items", std::move(items)}};
}

TEST_F(PosConcurrencyTest, FiftyClientsSellTheLastTenUnitsExactlyOnce) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec("Last").qty(10));
    std::atomic<bool> done{false};
    std::atomic<bool> wentNegative{false};
    veltmark::testing::TestThreads watcher([&] { done = true; });
    // Reads the stock while the sales run, because the final quantity would not show a dip below
    // zero that was made good later.
    watcher.start([&] {
        while (!done) {
            if (quantityOf(pool(), item).front() == '-') {
                wentNegative = true;
            }
        }
    });
    // One slot per request, filled by index, so the threads share the vector without a lock.
    std::vector<HttpResponse> answers(50);
    runParallel(50, 50, [&](int i) {
        answers[i] = shop.post("/api/pos/sales", json::Object{{"amount_paid", 100},
                                                              {"items", json::Array{line(item, 1, 100)}}});
    });
    // The watcher loops until it sees this flag, so it is set before waiting for the thread.
    done = true;
    watcher.join();

    int sold = 0;
    // Ten units for fifty buyers: ten answers must be 201 and the other forty must name the
    // missing stock. A server error or a timeout under load fails the test even if the stock comes
    // out right.
    for (const HttpResponse& r : answers) {
        if (r.status == 201) {
            ++sold;
            continue;
        }
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(errorOf(r).at("code"), "insufficient_stock") << r.body;
    }
    EXPECT_EQ(sold, 10);
    EXPECT_FALSE(wentNegative);
    EXPECT_EQ(quantityOf(pool(), item), "0.000");
    // The sum reaches zero only if the movements hold the opening 10 units as well as ten sales of
    // one unit, so the journal agrees with the stored quantity.
    EXPECT_EQ(pool().exec("SELECT sum(quantity_delta)::text FROM stock_movements WHERE item_id = $1", {item})[0]
                  .get<std::string>(0),
              "0.000");
    EXPECT_EQ(pool().exec("SELECT count(*) FROM sales WHERE business_id = $1", {shop.businessId()})[0].get<int>(0), 10);
}

TEST_F(PosConcurrencyTest, TheSameSaleSentThreeTimesAtOnceIsRungUpOnce) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec().qty(10));
    // Two units at 100 make 200, paid in full by 150 in cash and 50 by card. The request id is the
    // same in every copy sent.
    json::Object body{{"request_id", "double-click"}, {"device_id", "till-1"}, {"customer_name", "Ann"},
                      {"items", json::Array{line(item, 2, 100)}},
                      {"payments", json::Array{payment("Cash", 150), payment("Card", 50)}}};
    std::vector<HttpResponse> answers(3);
    runParallel(3, 3, [&](int i) { answers[i] = shop.post("/api/pos/sales", body); });
    // The fourth copy goes out after the race is over and covers a late retry.
    answers.push_back(shop.post("/api/pos/sales", body));

    for (const HttpResponse& r : answers) {
        EXPECT_EQ(r.status, 201) << r.body;
        // The whole body must match, so a repeat returns the first sale with its id and not a
        // refusal or a new sale.
        EXPECT_EQ(r.body, answers[0].body);
    }
    EXPECT_EQ(pool().exec("SELECT count(*) FROM sales WHERE business_id = $1", {shop.businessId()})[0].get<int>(0), 1);
    // One sale takes 10 down to 8; a second one would leave 6.
    EXPECT_EQ(quantityOf(pool(), item), "8.000");
    EXPECT_EQ(saleLedger(pool(), shop.businessId(), idOf(answers[0].json())).size(), 2u);
    // Counted over the whole business, so ledger rows hanging on some other sale would show up
    // here too.
    EXPECT_EQ(pool().exec("SELECT count(*) FROM finance_transactions WHERE business_id = $1", {shop.businessId()})[0]
                  .get<int>(0),
              2);
}

TEST_F(PosConcurrencyTest, ReceiptNumbersStayUniqueAndGaplessAcrossChannels) {
    Shop shop(server());
    std::string key = shop.apiKey();
    std::string item = shop.addItem(ItemSpec().qty(1000));
    std::string scarce = shop.addItem(ItemSpec("Scarce").qty(0));
    std::vector<long> statuses(100);
    runParallel(100, 32, [&](int i) {
        HttpResponse r;
        // Ten of the hundred indexes (9, 19, up to 99) ask for the sold-out item. This test comes
        // first, so 9, 39, 69 and 99 land here although they are multiples of three, which leaves
        // 30 storefront orders and 60 till sales.
        if (i % 10 == 9) {
            // Takes a number, then fails on stock and gives it back.
            r = shop.post("/api/pos/sales", json::Object{{"amount_paid", 10}, {"items", json::Array{line(scarce, 1, 10)}}});
        } else if (i % 3 == 0) {
            r = shop.storefrontPost("/orders", storefrontOrder(json::Array{json::Object{{"product_id", item},
                                                                                       {"quantity", 1}}}),
                                    key);
        } else {
            r = shop.post("/api/pos/sales", json::Object{{"amount_paid", 10}, {"items", json::Array{line(item, 1, 10)}}});
        }
        statuses[i] = r.status;
    });
    const long created = std::count(statuses.begin(), statuses.end(), 201L);
    EXPECT_EQ(created, 90);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400L), 10);

    std::vector<std::string> receipts;
    for (const db::Row row : pool().exec("SELECT receipt_number FROM sales WHERE business_id = $1 ORDER BY receipt_number",
                                         {shop.businessId()})) {
        receipts.push_back(row.get<std::string>(0));
    }
    // Asserted, not just expected, since the loop below compares the numbers one by one with a
    // full run.
    ASSERT_EQ(receipts.size(), static_cast<std::size_t>(created));
    // The zero padding makes text order equal number order, so the list must read SAL-00001 to
    // SAL-00090. A gap or a duplicate puts at least one entry out of place.
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        EXPECT_EQ(receipts[i], fmt::format("SAL-{:05d}", i + 1));
    }
    // 91 after 90 sales: the ten failed attempts must not have moved the counter.
    EXPECT_EQ(pool().exec("SELECT next_receipt_number FROM business_settings WHERE business_id = $1",
                          {shop.businessId()})[0].get<int>(0),
              created + 1);
    // Both channels drew from the one counter.
    EXPECT_EQ(pool().exec("SELECT count(DISTINCT channel) FROM sales WHERE business_id = $1", {shop.businessId()})[0]
                  .get<int>(0),
              2);
}

TEST_F(PosConcurrencyTest, OppositeLineOrdersNeverDeadlock) {
    Shop shop(server());
    std::string key = shop.apiKey();
    std::string x = shop.addItem(ItemSpec("X").qty(100000));
    std::string y = shop.addItem(ItemSpec("Y").qty(100000));
    std::vector<HttpResponse> answers(400);
    runParallel(400, 40, [&](int i) {
        // Even indexes sell X then Y, odd ones order Y then X. If stock rows were locked in line
        // order, two requests could each hold the item the other one waits for.
        if (i % 2 == 0) {
            answers[i] = shop.post("/api/pos/sales", json::Object{{"amount_paid", 20},
                                                                  {"items", json::Array{line(x, 1, 10), line(y, 1, 10)}}});
        } else {
            answers[i] = shop.storefrontPost(
                "/orders",
                storefrontOrder(json::Array{json::Object{{"product_id", y}, {"quantity", 1}},
                                            json::Object{{"product_id", x}, {"quantity", 1}}}),
                key);
        }
    });
    for (const HttpResponse& r : answers) {
        EXPECT_EQ(r.status, 201) << r.body;
    }
    // 400 requests of one unit each take 100000 down to 99600, for both items.
    EXPECT_EQ(quantityOf(pool(), x), "99600.000");
    EXPECT_EQ(quantityOf(pool(), y), "99600.000");
}

TEST_F(PosConcurrencyTest, ConcurrentPaymentsAllCount) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec());
    // Sold without a payment, so the full 1000 is open, and twenty payments of 50 settle it
    // exactly.
    json::Object sale = shop.sell({{"customer_name", "Ann"}, {"items", json::Array{line(item, 1, 1000)}}});
    std::string path = "/api/pos/sales/" + idOf(sale) + "/payments";
    runParallel(20, 20, [&](int) {
        EXPECT_EQ(shop.post(path, json::Object{{"method", "Cash"}, {"amount", 50}}).status, 200);
    });
    json::Object read = shop.sale(idOf(sale));
    // Were two payments to start from the same old balance, one would be lost and the sum would
    // stop at 950 or lower.
    EXPECT_EQ(read.at("amount_paid").to_number<double>(), 1000);
    EXPECT_EQ(read.at("payment_status"), "Paid");
    EXPECT_EQ(saleLedger(pool(), shop.businessId(), idOf(sale)).size(), 20u);
    // Twenty ledger rows could still share a number; the set shows that each payment drew its own.
    std::set<std::string> numbers;
    for (const auto& row : saleLedger(pool(), shop.businessId(), idOf(sale))) {
        numbers.insert(row.number);
    }
    EXPECT_EQ(numbers.size(), 20u);
}

TEST_F(PosConcurrencyTest, DeletionRacingPaymentsLeavesNoLedgerRows) {
    Shop shop(server());
    std::string item = shop.addItem(ItemSpec());
    for (int round = 0; round < 10; ++round) {
        json::Object sale = shop.sell({{"customer_name", "Ann"}, {"items", json::Array{line(item, 1, 1000)}}});
        std::string path = "/api/pos/sales/" + idOf(sale);
        std::vector<long> statuses(9);
        runParallel(9, 9, [&](int i) {
            // Index 4 deletes the sale while the other eight each pay 10 on it.
            statuses[i] = i == 4 ? shop.del(path).status
                                 : shop.post(path + "/payments", json::Object{{"method", "Cash"}, {"amount", 10}}).status;
        });
        EXPECT_EQ(statuses[4], 204);
        for (int i = 0; i < 9; ++i) {
            if (i != 4) {
                // A payment either gets in before the deletion or finds the sale gone; a conflict
                // or a server error is not accepted.
                EXPECT_TRUE(statuses[i] == 200 || statuses[i] == 404) << statuses[i];
            }
        }
        // Holds for accepted payments too: their rows must go with the sale, and none may be
        // written after it.
        EXPECT_TRUE(saleLedger(pool(), shop.businessId(), idOf(sale)).empty()) << "round " << round;
        // The item is shared by all rounds, so the unit sold in each must be back in stock before
        // the next one starts.
        EXPECT_EQ(quantityOf(pool(), item), "10.000");
    }
}

TEST_F(PosConcurrencyTest, NoRouteReachesAnotherBusinesssData) {
    Shop owner(server());
    Shop intruder(server());
    std::string item = owner.addItem(ItemSpec("Secret Phone"));
    std::string key = owner.apiKey();
    // The customer and item names serve as markers that are searched for in every answer to a
    // probe.
    json::Object sale = owner.sell({{"customer_name", "Private Person"}, {"amount_paid", 100},
                                    {"items", json::Array{line(item, 1, 100)}}});
    // A second sale of the owner, placed through the storefront, so that the probes cover both
    // channels.
    HttpResponse placed =
        owner.storefrontPost("/orders", storefrontOrder(json::Array{json::Object{{"product_id", item}, {"quantity", 1}}}),
                             key);
    ASSERT_EQ(placed.status, 201);
    std::string orderId(placed.json().at("data").at("id").as_string());
    std::string orderReceipt(placed.json().at("data").at("receipt_number").as_string());

    struct Probe {
        std::string method;
        std::string path;
        std::string body;
    };
    const std::string salePath = "/api/pos/sales/" + idOf(sale);
    const std::string orderPath = "/api/pos/sales/" + orderId;
    // Most probes name a foreign sale in the path. The last one rings up a sale in the intruder's
    // own shop with the owner's item in the body, so the item lookup must respect the business as
    // well.
    const Probe probes[] = {
        {"GET", salePath, ""},
        {"GET", orderPath, ""},
        {"PUT", salePath, R"({"customer_name":"X","payments":[{"method":"Cash","amount":1}]})"},
        {"PATCH", salePath + "/status", R"({"status":"Hacked"})"},
        {"POST", salePath + "/payments", R"({"method":"Cash","amount":1})"},
        {"DELETE", salePath, ""},
        {"DELETE", orderPath, ""},
        {"POST", "/api/pos/sales", json::stringify(json::Object{{"amount_paid", 100},
                                                                {"items", json::Array{line(item, 1, 100)}}})},
    };
    for (const Probe& p : probes) {
        HttpResponse r = intruder.send(p.method, p.path, p.body);
        EXPECT_TRUE(r.status == 404 || r.status == 403) << p.method << " " << p.path << " " << r.status;
        EXPECT_EQ(r.body.find("Private Person"), std::string::npos) << p.path;
        EXPECT_EQ(r.body.find("Secret Phone"), std::string::npos) << p.path;
    }
    // The intruder's own token with the owner's business header.
    HttpResponse crossHeader = intruder.get("/api/pos/sales", {{"X-Business-ID", owner.businessId()}});
    EXPECT_EQ(crossHeader.status, 403);
    // The intruder's own list is open but empty, which also shows that the last probe rang up no
    // sale.
    EXPECT_EQ(intruder.get("/api/pos/sales").body, R"({"sales":[]})");

    std::string intruderKey = intruder.apiKey("secret");
    // Tries the order by id and by receipt number, and the till sale by id, with a key that
    // belongs to the other shop.
    for (const std::string& id : {orderId, orderReceipt, idOf(sale)}) {
        HttpResponse r = intruder.storefrontGet("/orders/" + id, intruderKey);
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(r.body.find("Web"), std::string::npos);
    }
    // The foreign item once more, now through the intruder's own storefront: it must look as if it
    // did not exist.
    HttpResponse foreignProduct = intruder.storefrontPost(
        "/orders", storefrontOrder(json::Array{json::Object{{"product_id", item}, {"quantity", 1}}}), intruderKey);
    EXPECT_EQ(foreignProduct.status, 404);

    // Nothing of the owner's changed.
    json::Object after = owner.sale(idOf(sale));
    EXPECT_EQ(after.at("status"), "Completed");
    EXPECT_EQ(after.at("customer_name"), "Private Person");
    // Still the one payment from the sale itself: the PUT probe would have replaced it and the
    // POST probe added another.
    EXPECT_EQ(after.at("payments").as_array().size(), 1u);
    EXPECT_EQ(owner.sale(orderId).at("status"), "Pending");
    // 10 less one unit sold at the till and one ordered in the storefront. A deletion that got
    // through would have put a unit back, a foreign sale taken one more.
    EXPECT_EQ(quantityOf(pool(), item), "8.000");
}

} // namespace
} // namespace veltmark::postest
