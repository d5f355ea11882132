/*
 * Mounts the stock and storefront routes on a test router and gives tests short calls to use them.
 * The Shop methods go through HTTP, while quantityCheck and stockLedger read the tables directly,
 * so a test can compare what the API answered with what was stored.
 */
#include "lib/stock/api/testing/stock_harness.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/config/config.hpp"
#include "lib/stock/api/stock_routes.hpp"

#include <gtest/gtest.h>


namespace veltmark::stocktest {

void mountStock(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    http::RouterGroup api = router.group("/api");
    stock::registerRoutes(api, cfg, pool);
    // The key check belongs to the group and must be given here, since registerStorefrontRoutes
    // adds none.
    http::RouterGroup storefront =
        router.group("/api/v1/storefront", {auth::requireAPIKey(authService, {"publishable", "secret"})});
    stock::registerStorefrontRoutes(storefront, cfg, pool);
}

json::Object Shop::createItem(const json::Object& body) const {
    HttpResponse r = post("/api/stock/items", body);
    // A function that returns a value cannot use ASSERT, so a wrong status is recorded and an
    // empty object returned. The test goes on, and a later at("id") on that object throws.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

json::Object Shop::restock(const std::string& itemId, const json::Object& body) const {
    HttpResponse r = post("/api/stock/items/" + itemId + "/restocks", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : json::Object{};
}

json::Array Shop::movements(const std::string& itemId) const {
    HttpResponse r = get("/api/stock/items/" + itemId + "/movements");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().at("movements").as_array() : json::Array{};
}

HttpResponse Shop::storefront(const std::string& path, const std::string& key) const {
    return testing::request("GET", server().url("/api/v1/storefront" + path), {}, {{"X-API-Key", key}});
}

QuantityCheck quantityCheck(db::Pool& pool, const std::string& itemId) {
    // A sum over no rows is null, so COALESCE turns it into 0, and the cast writes it with three
    // decimals: an item without movements reads "0.000". The first row is read unchecked, so the
    // item has to exist.
    db::Result rows =
        pool.exec("SELECT i.quantity::text, COALESCE((SELECT sum(m.quantity_delta) FROM stock_movements m "
                  "WHERE m.item_id = i.id), 0)::numeric(14, 3)::text FROM stock_items i WHERE i.id = $1",
                  {itemId});
    return {rows[0].get<std::string>(0), rows[0].get<std::string>(1)};
}

std::vector<std::pair<std::string, std::string>> stockLedger(db::Pool& pool, const std::string& businessId,
                                                             const std::string& sourceRecordId) {
    std::vector<std::pair<std::string, std::string>> rows;
    // Rows come oldest first, and amounts are cast to text so tests compare exact decimals, not
    // doubles.
    for (const db::Row row : pool.exec("SELECT amount::text, description FROM finance_transactions "
                                       "WHERE business_id = $1 AND source = 'stock' AND source_record_id = $2 "
                                       "ORDER BY created_at",
                                       {businessId, sourceRecordId})) {
        rows.emplace_back(row.get<std::string>(0), row.get<std::string>(1));
    }
    return rows;
}

} // namespace veltmark::stocktest
