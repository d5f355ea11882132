#include "lib/stock/api/testing/stock_harness.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/config/config.hpp"
#include "lib/stock/api/stock_routes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace veltmark::stocktest {

namespace {

std::string uniqueEmail() {
    static std::atomic<int> counter{0};
    return "stock-user-" + std::to_string(++counter) + "@example.com";
}

} // namespace

StockServer::StockServer() : m_pool(m_database.pool()) {
    config::Config cfg;
    auto authService = std::make_shared<auth::Service>(cfg, m_pool);
    http::RouterGroup api = m_router.group("/api");
    stock::registerRoutes(api, cfg, m_pool);
    http::RouterGroup storefront =
        m_router.group("/api/v1/storefront", {auth::requireAPIKey(authService, {"publishable", "secret"})});
    stock::registerStorefrontRoutes(storefront, cfg, m_pool);

    m_server = std::make_unique<http::Server>(m_router, http::ServerOptions{});
    if (auto error = m_server->listen("127.0.0.1", 0)) {
        throw std::runtime_error("listen: " + error.message());
    }
    m_server->start();
}

StockServer::~StockServer() {
    m_server->stop();
}

std::string StockServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_server->port()) + path;
}

Shop::Shop(StockServer& server) : m_server(&server) {
    auto owner = authtest::createOwner(server.pool(), uniqueEmail(), "Test Shop");
    m_businessId = owner.businessId;
    m_userId = owner.user.id;
    m_token = owner.token;
}

Shop::Shop(StockServer& server, const std::string& businessId, const std::string& role,
           const std::vector<std::string>& permissions)
    : m_server(&server), m_businessId(businessId) {
    auth::User user = authtest::createUser(server.pool(), uniqueEmail());
    authtest::addMember(server.pool(), user.id, businessId, role, permissions);
    m_userId = user.id;
    m_token = authtest::createSession(server.pool(), user.id);
}

Headers Shop::headers() const {
    return {{"Authorization", "Bearer " + m_token}, {"X-Business-ID", m_businessId}};
}

HttpResponse Shop::send(const std::string& method, const std::string& path, const std::string& body,
                        Headers extra) const {
    Headers all = headers();
    if (!body.empty()) {
        all["Content-Type"] = "application/json";
    }
    for (auto& [name, value] : extra) {
        all[name] = value;
    }
    return testing::request(method, m_server->url(path), body, all);
}

HttpResponse Shop::get(const std::string& path, Headers extra) const {
    return send("GET", path, {}, std::move(extra));
}

HttpResponse Shop::post(const std::string& path, const json::Value& body, Headers extra) const {
    return send("POST", path, json::stringify(body), std::move(extra));
}

HttpResponse Shop::patch(const std::string& path, const json::Value& body, Headers extra) const {
    return send("PATCH", path, json::stringify(body), std::move(extra));
}

HttpResponse Shop::del(const std::string& path, Headers extra) const {
    return send("DELETE", path, {}, std::move(extra));
}

json::Object Shop::createItem(const json::Object& body) const {
    HttpResponse r = post("/api/stock/items", body);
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

std::string Shop::apiKey(const std::string& keyType) const {
    return authtest::createAPIKey(m_server->pool(), m_businessId, keyType);
}

HttpResponse Shop::storefront(const std::string& path, const std::string& key) const {
    return testing::request("GET", m_server->url("/api/v1/storefront" + path), {}, {{"X-API-Key", key}});
}

QuantityCheck quantityCheck(db::Pool& pool, const std::string& itemId) {
    db::Result rows =
        pool.exec("SELECT i.quantity::text, COALESCE((SELECT sum(m.quantity_delta) FROM stock_movements m "
                  "WHERE m.item_id = i.id), 0)::numeric(14, 3)::text FROM stock_items i WHERE i.id = $1",
                  {itemId});
    return {rows[0].get<std::string>(0), rows[0].get<std::string>(1)};
}

std::vector<std::pair<std::string, std::string>> stockLedger(db::Pool& pool, const std::string& businessId,
                                                             const std::string& sourceRecordId) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const db::Row row : pool.exec("SELECT amount::text, description FROM finance_transactions "
                                       "WHERE business_id = $1 AND source = 'stock' AND source_record_id = $2 "
                                       "ORDER BY created_at",
                                       {businessId, sourceRecordId})) {
        rows.emplace_back(row.get<std::string>(0), row.get<std::string>(1));
    }
    return rows;
}

void StockTest::SetUpTestSuite() {
    if (!testing::clusterUrl().empty()) {
        s_server = new StockServer;
    }
}

void StockTest::TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
}

void StockTest::SetUp() {
    if (s_server == nullptr) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
}

json::Object errorOf(const HttpResponse& response) {
    try {
        return response.json().at("error").as_object();
    } catch (const std::exception&) {
        ADD_FAILURE() << "not an error envelope: " << response.status << " " << response.body;
        return {};
    }
}

} // namespace veltmark::stocktest
