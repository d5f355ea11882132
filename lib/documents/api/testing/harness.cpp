/*
 * Talks to the customer and document routes over HTTP for the tests. The body builders make the
 * JSON of a request, the `Shop` calls post or fetch it and give back the parsed record, and the
 * small readers take values out of that record. Stock items skip the routes and go straight into
 * the database through the server's pool.
 */
#include "lib/documents/api/testing/harness.hpp"

#include "lib/customers/api/customers_routes.hpp"
#include "lib/documents/api/documents_routes.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace veltmark::doctest {

void mountCustomersAndDocuments(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool) {
    http::RouterGroup api = router.group("/api");
    customers::registerRoutes(api, cfg, pool);
    documents::registerRoutes(api, cfg, pool);
}

namespace {

// `EXPECT_EQ` records the failure but lets the test run on, so a wrong status gives an empty
// object instead of an error body passed off as a record.
json::Object expectCreated(const HttpResponse& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

} // namespace

json::Object Shop::createCustomer(const json::Object& body) const {
    return expectCreated(post("/api/customers", body));
}

json::Object Shop::createDocument(const json::Object& body) const {
    return expectCreated(post("/api/documents", body));
}

json::Object Shop::document(const std::string& id) const {
    HttpResponse r = get("/api/documents/" + id);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : json::Object{};
}

std::string Shop::addStockItem(const std::string& name) const {
    db::Result rows = server().pool().exec(
        "INSERT INTO stock_items (business_id, name) VALUES ($1, $2) RETURNING id::text", {businessId(), name});
    return rows[0].get<std::string>(0);
}

json::Object line(const std::string& name, double quantity, double unitPrice, const std::string& stockItemId) {
    return {{"stock_item_id", stockItemId}, {"item_name", name}, {"quantity", quantity}, {"unit_price", unitPrice}};
}

json::Object payment(const std::string& method, double amount, const std::string& reference) {
    return {{"method", method}, {"amount", amount}, {"reference", reference}};
}

json::Object invoice(json::Array items, const json::Object& extra) {
    json::Object body{{"document_type", "invoice"}, {"items", std::move(items)}};
    // Extra keys are written last and replace the defaults: `{"document_type", "quotation"}` in
    // `extra` turns the body into a quotation.
    for (const auto& kv : extra) {
        body[kv.key()] = kv.value();
    }
    return body;
}

std::string idOf(const json::Value& record) {
    return text(record.at("id"));
}

double num(const json::Value& value) {
    return value.to_number<double>();
}

std::string text(const json::Value& value) {
    return value.is_string() ? std::string(value.as_string()) : std::string();
}

void runTogether(int count, const std::function<void(int)>& task) {
    veltmark::testing::TestThreads threads;
    for (int i = 0; i < count; ++i) {
        // `i` is copied because the loop changes it; `task` is only referenced, which holds
        // because the join below ends before this function returns.
        threads.start([&task, i] { task(i); });
    }
    threads.join();
}

} // namespace veltmark::doctest
