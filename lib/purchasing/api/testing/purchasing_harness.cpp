/*
 * Helpers that drive the purchasing endpoints over HTTP and check their effects straight in the
 * database. The free builders make JSON bodies, which the Shop methods post. The ids needed for
 * the next call, such as a line's id for its receipt entry, are read back from the answer. The two
 * query helpers go through the pool instead of the API, so a test can compare what an endpoint
 * answered with what was stored.
 */
#include "lib/purchasing/api/testing/purchasing_harness.hpp"

#include "lib/pos/api/pos_routes.hpp"
#include "lib/purchasing/api/purchasing_routes.hpp"
#include "lib/suppliers/api/suppliers_routes.hpp"

#include <gtest/gtest.h>

namespace veltmark::purchasingtest {

void mountPurchasing(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    http::RouterGroup api = router.group("/api");
    suppliers::registerRoutes(api, cfg, pool);
    purchasing::registerRoutes(api, cfg, pool);
    pos::registerRoutes(api, cfg, pool);
}

json::Object Shop::createOrder(const json::Object& body) const {
    HttpResponse r = post("/api/purchasing", body);
    EXPECT_EQ(r.status, 201) << r.body;
    // The expectation above records a failure without stopping the test, so a refused order yields
    // an empty object instead of an error body parsed as an order. A later lineId on it finds no
    // "items".
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

json::Object Shop::order(const std::string& orderId) const {
    HttpResponse r = get("/api/purchasing/" + orderId);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : json::Object{};
}

HttpResponse Shop::receive(const std::string& orderId, const json::Object& body) const {
    return post("/api/purchasing/" + orderId + "/receive", body);
}

json::Object draft(json::Array lines, json::Array payments) {
    return {{"supplier_name", "Acme Supplies"}, {"items", std::move(lines)}, {"payments", std::move(payments)}};
}

json::Object orderLine(const std::string& name, double quantity, double unitCost, const std::string& trackingType,
                       const std::string& stockItemId) {
    json::Object o{{"item_name", name}, {"quantity", quantity}, {"unit_cost", unitCost},
                   {"tracking_type", trackingType}};
    // The key is left out for an unlinked line, not sent as an empty string.
    if (!stockItemId.empty()) {
        o["stock_item_id"] = stockItemId;
    }
    return o;
}

json::Object orderPayment(double amount, const std::string& date, const std::string& method,
                          const std::string& reference) {
    return {{"amount", amount}, {"payment_date", date}, {"method", method}, {"reference", reference}};
}

json::Object receiveLine(const std::string& lineId, const std::vector<std::string>& serials) {
    return {{"purchase_item_id", lineId}, {"serials", json::stringArray(serials)}};
}

std::string idOf(const json::Value& record) {
    return std::string(record.at("id").as_string());
}

std::string lineId(const json::Object& order, std::size_t index) {
    return idOf(order.at("items").as_array().at(index));
}

std::vector<postest::LedgerRow> purchaseLedger(db::Pool& pool, const std::string& businessId,
                                               const std::string& orderId) {
    std::vector<postest::LedgerRow> rows;
    // The columns are read by position, so the select list must keep the order of the fields in
    // LedgerRow. The amount is cast to text to be compared exactly, without floating point.
    for (const db::Row row :
         pool.exec("SELECT transaction_no, amount::text, reference, counterparty, transaction_date::text, "
                   "source_payment_id, account, description FROM finance_transactions "
                   "WHERE business_id = $1 AND source = 'purchasing' AND source_record_id = $2 "
                   "ORDER BY transaction_no",
                   {businessId, orderId})) {
        rows.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                        row.get<std::string>(3), row.get<std::string>(4), row.get<std::string>(5),
                        row.get<std::string>(6), row.get<std::string>(7)});
    }
    return rows;
}

QuantityCheck quantityCheck(db::Pool& pool, const std::string& itemId) {
    // Both values must have the same scale to match as texts. An item without movements sums to 0,
    // which the cast turns into "0.000", the form a numeric(14, 3) zero has. The item must exist,
    // since the first row is read unchecked.
    db::Result r = pool.exec("SELECT i.quantity::text, COALESCE((SELECT SUM(quantity_delta) FROM stock_movements m "
                             "WHERE m.item_id = i.id), 0)::numeric(14, 3)::text FROM stock_items i WHERE i.id = $1",
                             {itemId});
    return {r[0].get<std::string>(0), r[0].get<std::string>(1)};
}

} // namespace veltmark::purchasingtest
