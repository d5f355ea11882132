// Guarantees that concurrent writers never put an item's quantity out of step
// with its movements: parallel restock corrections against sales-like
// decrements of one item, and two imports of the same rows at once.

#include "lib/stock/api/testing/stock_harness.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veltmark::stocktest {
namespace {

class StockConcurrencyTest : public StockTest {};

/// What a till sale does to stock: one relative decrement and its movement in
/// one transaction, refused below zero by the updating statement itself.
void sellOne(db::Pool& pool, const std::string& businessId, const std::string& itemId) {
    db::Tx tx = pool.begin();
    auto changed = tx.exec("UPDATE stock_items SET quantity = quantity - 1, updated_at = now() "
                           "WHERE id = $1 AND business_id = $2 AND quantity - 1 >= 0",
                           {itemId, businessId});
    if (changed.affected() == 0) {
        return;
    }
    tx.exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, notes) "
            "VALUES ($1, $2, 'sale', -1, 'POS sale')",
            {businessId, itemId});
    tx.commit();
}

TEST_F(StockConcurrencyTest, RestockCorrectionsAndSalesKeepQuantityEqualToMovements) {
    Shop shop(server());
    std::string itemId(
        shop.createItem({{"name", "Battery"}, {"quantity", 30}, {"cost_price", 1}}).at("id").as_string());
    std::vector<std::string> restocks;
    for (int i = 0; i < 4; ++i) {
        shop.restock(itemId, {{"quantity", 10}, {"cost_price", 2}});
        restocks.emplace_back(shop.movements(itemId)[0].at("id").as_string());
    }

    // Five corrections race on each restock: edits to different quantities and
    // one deletion, while twenty sales take units from the same item.
    std::vector<long> statuses(20);
    veltmark::testing::TestThreads threads;
    for (int i = 0; i < 20; ++i) {
        threads.start([&, i] {
            std::string path = "/api/stock/items/" + itemId + "/movements/" + restocks[i % 4];
            HttpResponse r =
                i % 5 == 4 ? shop.del(path) : shop.patch(path, json::Object{{"quantity", 1 + i}, {"cost_price", 2}});
            statuses[i] = r.status;
        });
        threads.start([&] { sellOne(pool(), shop.businessId(), itemId); });
    }
    threads.join();
    for (long status : statuses) {
        EXPECT_TRUE(status == 200 || status == 204 || status == 404) << status;
    }
    QuantityCheck check = quantityCheck(pool(), itemId);
    EXPECT_EQ(check.quantity, check.movementSum);
    // Every surviving restock still carries exactly one expense of its own.
    for (const auto& m : shop.movements(itemId)) {
        if (m.at("movement_type") == "restock") {
            EXPECT_EQ(stockLedger(pool(), shop.businessId(), std::string(m.at("id").as_string())).size(), 1u);
        }
    }
}

TEST_F(StockConcurrencyTest, ParallelImportsKeepQuantitiesWhole) {
    Shop shop(server());
    shop.createItem({{"name", "Nail"}, {"quantity", 1}});
    json::Array rows;
    for (int i = 0; i < 15; ++i) {
        rows.push_back(json::Object{{"index", i + 2},
                                    {"name", i % 3 == 0 ? "Nail" : "Item " + std::to_string(i)},
                                    {"quantity", i + 1},
                                    {"cost_price", 1}});
    }
    std::vector<HttpResponse> answers(2);
    veltmark::testing::TestThreads threads;
    for (int run = 0; run < 2; ++run) {
        threads.start([&, run] {
            answers[run] = shop.post("/api/stock/import",
                                     json::Object{{"request_id", "parallel-" + std::to_string(run)}, {"rows", rows}});
        });
    }
    threads.join();
    for (const HttpResponse& r : answers) {
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("failed").as_int64(), 0) << r.body;
    }

    // Every unit of both imports arrived, and each item matches its movements.
    auto totals =
        pool().exec("SELECT sum(quantity)::text FROM stock_items WHERE business_id = $1", {shop.businessId()});
    EXPECT_EQ(totals[0].get<std::string>(0), std::to_string(1 + 2 * (15 * 16 / 2)) + ".000");
    for (const db::Row row :
         pool().exec("SELECT id::text FROM stock_items WHERE business_id = $1", {shop.businessId()})) {
        QuantityCheck check = quantityCheck(pool(), row.get<std::string>(0));
        EXPECT_EQ(check.quantity, check.movementSum);
    }
}

} // namespace
} // namespace veltmark::stocktest
