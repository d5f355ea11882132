#include "lib/pos/api/testing/pos_harness.hpp"

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/config/config.hpp"
#include "lib/pos/api/pos_routes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace veltmark::postest {

namespace {

std::string uniqueEmail() {
    static std::atomic<int> counter{0};
    return "pos-user-" + std::to_string(++counter) + "-" + std::to_string(::getpid()) + "@example.com";
}

} // namespace

PosServer::PosServer() : m_pool(m_database.pool()) {
    config::Config cfg;
    auto authService = std::make_shared<auth::Service>(cfg, m_pool);
    http::RouterGroup api = m_router.group("/api");
    pos::registerRoutes(api, cfg, m_pool);
    http::RouterGroup storefront =
        m_router.group("/api/v1/storefront", {auth::requireAPIKey(authService, {"publishable", "secret"})});
    pos::registerStorefrontRoutes(storefront, cfg, m_pool);

    m_server = std::make_unique<http::Server>(m_router, http::ServerOptions{});
    if (auto error = m_server->listen("127.0.0.1", 0)) {
        throw std::runtime_error("listen: " + error.message());
    }
    m_server->start();
}

PosServer::~PosServer() {
    m_server->stop();
}

std::string PosServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_server->port()) + path;
}

Shop::Shop(PosServer& server) : m_server(&server) {
    auto owner = authtest::createOwner(server.pool(), uniqueEmail(), "Test Shop");
    m_businessId = owner.businessId;
    m_userId = owner.user.id;
    m_token = owner.token;
}

Shop::Shop(PosServer& server, const std::string& businessId, const std::string& role,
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

HttpResponse Shop::put(const std::string& path, const json::Value& body, Headers extra) const {
    return send("PUT", path, json::stringify(body), std::move(extra));
}

HttpResponse Shop::patch(const std::string& path, const json::Value& body, Headers extra) const {
    return send("PATCH", path, json::stringify(body), std::move(extra));
}

HttpResponse Shop::del(const std::string& path, Headers extra) const {
    return send("DELETE", path, {}, std::move(extra));
}

std::string Shop::addItem(const ItemSpec& spec) const {
    db::Pool& pool = m_server->pool();
    std::string id = pool.exec("INSERT INTO stock_items (business_id, name, tracking_type, selling_price, quantity, "
                               "low_stock_threshold, item_code, status) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
                               "RETURNING id::text",
                               {m_businessId, spec.name, spec.trackingType, spec.sellingPrice, spec.quantity,
                                spec.lowStockThreshold, spec.itemCode, spec.status})[0]
                         .get<std::string>(0);
    if (spec.quantity > 0) {
        pool.exec("INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, serials) "
                  "VALUES ($1, $2, 'initial', $3, $4)",
                  {m_businessId, id, spec.quantity, spec.serials});
    }
    return id;
}

json::Object Shop::sell(const json::Object& body) const {
    HttpResponse r = post("/api/pos/sales", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().as_object() : json::Object{};
}

json::Object Shop::sale(const std::string& saleId) const {
    HttpResponse r = get("/api/pos/sales/" + saleId);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : json::Object{};
}

std::string Shop::apiKey(const std::string& keyType) const {
    return authtest::createAPIKey(m_server->pool(), m_businessId, keyType);
}

HttpResponse Shop::storefrontPost(const std::string& path, const json::Value& body, const std::string& key) const {
    return testing::request("POST", m_server->url("/api/v1/storefront" + path), json::stringify(body),
                            {{"X-API-Key", key}, {"Content-Type", "application/json"}});
}

HttpResponse Shop::storefrontGet(const std::string& path, const std::string& key) const {
    return testing::request("GET", m_server->url("/api/v1/storefront" + path), {}, {{"X-API-Key", key}});
}

json::Object line(const std::string& itemId, double quantity, double unitPrice,
                  const std::vector<std::string>& serials) {
    json::Array s(serials.begin(), serials.end());
    return {{"stock_item_id", itemId}, {"quantity", quantity}, {"unit_price", unitPrice}, {"serials", s}};
}

json::Object payment(const std::string& method, double amount, const std::string& reference) {
    return {{"method", method}, {"amount", amount}, {"reference", reference}};
}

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
        rows.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                        row.get<std::string>(3), row.get<std::string>(4), row.get<std::string>(5),
                        row.get<std::string>(6), row.get<std::string>(7)});
    }
    return rows;
}

void enableEvents(db::Pool& pool, const std::string& businessId, const std::vector<std::string>& keys) {
    pool.exec("INSERT INTO business_settings (business_id, notification_rules) VALUES ($1, $2) "
              "ON CONFLICT (business_id) DO UPDATE SET notification_rules = EXCLUDED.notification_rules",
              {businessId, keys});
}

std::vector<StoredEvent> eventsOf(db::Pool& pool, const std::string& businessId, const std::string& key,
                                  std::size_t atLeast) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<StoredEvent> events;
    for (;;) {
        events.clear();
        for (const db::Row row : pool.exec("SELECT title, body, route, module, COALESCE(actor_user_id::text, ''), "
                                           "payload::text FROM notifications WHERE business_id = $1 AND "
                                           "event_key = $2 ORDER BY created_at",
                                           {businessId, key})) {
            events.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                              row.get<std::string>(3), row.get<std::string>(4),
                              json::parse(row.get<std::string>(5))});
        }
        if (events.size() >= atLeast || std::chrono::steady_clock::now() > deadline) {
            return events;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PosTest::SetUpTestSuite() {
    if (!testing::clusterUrl().empty()) {
        s_server = new PosServer;
    }
}

void PosTest::TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
}

void PosTest::SetUp() {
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

StderrCapture::StderrCapture() {
    char path[] = "/tmp/pos-stderr-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    m_path = path;
    std::fflush(stderr);
    m_saved = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    finish();
}

std::string StderrCapture::finish() {
    if (m_done) {
        return {};
    }
    m_done = true;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    std::ifstream in(m_path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(m_path.c_str());
    return text.str();
}

} // namespace veltmark::postest
