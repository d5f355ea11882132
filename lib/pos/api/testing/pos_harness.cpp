/*
 * Puts the sales and storefront routes on a test server and gives tests two ways to reach them.
 * Shop methods go through HTTP as a business would, while the free functions and addItem go
 * straight to the tables, to prepare data or to read what a request left behind. Both work on the
 * same database, so an item must be added before a request can name it. Notifications may be
 * stored after the answer is sent, so reading them means polling with a time limit.
 */
#include "lib/pos/api/testing/pos_harness.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/config/config.hpp"
#include "lib/pos/api/pos_routes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace veltmark::postest {

// The key check and both sets of routes share one pool, so a key or item stored through it is
// visible to all of them.
void mountPos(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    auto authService = std::make_shared<auth::Service>(cfg, pool);
    http::RouterGroup api = router.group("/api");
    pos::registerRoutes(api, cfg, pool);
    // The check belongs to the group, so the routes registered on it below are reached with either
    // kind of key and refused without one.
    http::RouterGroup storefront =
        router.group("/api/v1/storefront", {auth::requireAPIKey(authService, {"publishable", "secret"})});
    pos::registerStorefrontRoutes(storefront, cfg, pool);
}

// Writes the item and then an opening movement of the same size, so that the quantity equals the
// sum of its movements from the start. Tests that compare the two rely on this.
std::string Shop::addItem(const ItemSpec& spec) const {
    db::Pool& pool = server().pool();
    std::string id = pool.exec("INSERT INTO stock_items (business_id, name, tracking_type, selling_price, quantity, "
                               "low_stock_threshold, item_code, status) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
                               "RETURNING id::text",
                               {businessId(), spec.name, spec.trackingType, spec.sellingPrice, spec.quantity,
                                spec.lowStockThreshold, spec.itemCode, spec.status})[0]
                         .get<std::string>(0);
    // A quantity of 0 or below gets no opening movement. The serials are stored in that movement
    // alone, so serials given with qty(0) are not stored.
    if (spec.quantity > 0) {
        pool.exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, serials) "
                  "VALUES ($1, $2, 'initial', $3, $4)",
                  {businessId(), id, spec.quantity, spec.serials});
    }
    return id;
}

json::Object Shop::sell(const json::Object& body) const {
    HttpResponse r = post("/api/pos/sales", body);
    // A fatal ASSERT cannot be used in a function that returns a value, so a refusal marks the
    // test failed and the caller goes on with an empty object.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

json::Object Shop::sale(const std::string& saleId) const {
    HttpResponse r = get("/api/pos/sales/" + saleId);
    EXPECT_EQ(r.status, 200) << r.body;
    // The body is parsed after a 200 only, so an error answer shows up as the failed check above.
    return r.status == 200 ? r.json().as_object() : json::Object{};
}

// Sends the API key and no sign-in, so the business is the one the key belongs to, whichever shop
// makes the call. The path must start with a slash.
HttpResponse Shop::storefrontPost(const std::string& path, const json::Value& body, const std::string& key) const {
    return testing::request("POST", server().url("/api/v1/storefront" + path), json::stringify(body),
                            {{"X-API-Key", key}, {"Content-Type", "application/json"}});
}

HttpResponse Shop::storefrontGet(const std::string& path, const std::string& key) const {
    // The path is put into the URL as given; blanks have to be escaped by the caller, as in
    // "%20%20".
    return testing::request("GET", server().url("/api/v1/storefront" + path), {}, {{"X-API-Key", key}});
}

json::Object line(const std::string& itemId, double quantity, double unitPrice,
                  const std::vector<std::string>& serials) {
    // Without serials the field is still sent, as an empty array.
    json::Array s(serials.begin(), serials.end());
    return {{"stock_item_id", itemId}, {"quantity", quantity}, {"unit_price", unitPrice}, {"serials", s}};
}

json::Object payment(const std::string& method, double amount, const std::string& reference) {
    return {{"method", method}, {"amount", amount}, {"reference", reference}};
}

// The cast to text keeps the stored decimals, so tests compare "3.000" without rounding. The item
// must exist, as the first row is read unchecked.
std::string quantityOf(db::Pool& pool, const std::string& itemId) {
    return pool.exec("SELECT quantity::text FROM stock_items WHERE id = $1", {itemId})[0].get<std::string>(0);
}

std::vector<LedgerRow> saleLedger(db::Pool& pool, const std::string& businessId, const std::string& saleId) {
    std::vector<LedgerRow> rows;
    for (const db::Row row :
         pool.exec("SELECT transaction_no, amount::text, reference, counterparty, transaction_date::text, "
                   "source_payment_id, account, description FROM finance_transactions "
                   "WHERE business_id = $1 AND source = 'pos' AND source_record_id = $2 ORDER BY transaction_no",
                   {businessId, saleId})) {
        // Columns are matched to LedgerRow by position, so the SELECT list and the struct's fields
        // must keep the same order.
        rows.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                        row.get<std::string>(3), row.get<std::string>(4), row.get<std::string>(5),
                        row.get<std::string>(6), row.get<std::string>(7)});
    }
    return rows;
}

// Replaces the whole list of keys, so a second call drops the keys of the first. Other settings in
// an existing row stay as they are.
void enableEvents(db::Pool& pool, const std::string& businessId, const std::vector<std::string>& keys) {
    pool.exec("INSERT INTO business_settings (business_id, notification_rules) VALUES ($1, $2) "
              "ON CONFLICT (business_id) DO UPDATE SET notification_rules = EXCLUDED.notification_rules",
              {businessId, keys});
}

std::vector<StoredEvent> eventsOf(db::Pool& pool, const std::string& businessId, const std::string& key,
                                  std::size_t atLeast) {
    auto deadline = std::chrono::steady_clock::now() + veltmark::testing::kEventLimit;
    std::vector<StoredEvent> events;
    for (;;) {
        // Each round reads all rows again, so rows from the round before must go or they would be
        // counted twice.
        events.clear();
        for (const db::Row row : pool.exec("SELECT title, body, route, module, COALESCE(actor_user_id::text, ''), "
                                           "payload::text FROM notifications WHERE business_id = $1 AND "
                                           "event_key = $2 ORDER BY created_at",
                                           {businessId, key})) {
            events.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                              row.get<std::string>(3), row.get<std::string>(4),
                              json::parse(row.get<std::string>(5))});
        }
        // The limit is checked after a read, so the table is queried at least once. When time runs
        // out the events found so far are returned, perhaps none, and the caller has to check the
        // size.
        if (events.size() >= atLeast || std::chrono::steady_clock::now() > deadline) {
            return events;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace veltmark::postest
