#pragma once

// A real HTTP server in the test process serving the stock routes and the
// storefront catalogue over a fresh PostgreSQL database, with shops signed in
// through the auth fixtures (sessions and API keys stored as digests).

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/http/router.hpp"
#include "lib/core/http/server.hpp"
#include "lib/core/json/json.hpp"
#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltmark::stocktest {

using testing::HttpResponse;
using Headers = std::map<std::string, std::string>;

class StockServer {
public:
    StockServer();
    ~StockServer();

    db::Pool& pool() { return *m_pool; }
    std::string url(const std::string& path) const;

private:
    testing::TestDatabase m_database;
    std::shared_ptr<db::Pool> m_pool;
    http::Router m_router;
    std::unique_ptr<http::Server> m_server;
};

/// One signed-in caller of one business.
class Shop {
public:
    /// A new business and its owner.
    explicit Shop(StockServer& server);
    /// A member of an existing business with the given permissions.
    Shop(StockServer& server, const std::string& businessId, const std::string& role,
         const std::vector<std::string>& permissions);

    const std::string& businessId() const { return m_businessId; }
    const std::string& userId() const { return m_userId; }
    Headers headers() const;

    HttpResponse get(const std::string& path, Headers extra = {}) const;
    HttpResponse post(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse patch(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse del(const std::string& path, Headers extra = {}) const;
    HttpResponse send(const std::string& method, const std::string& path, const std::string& body,
                      Headers extra = {}) const;

    /// POST /api/stock/items; fails the test unless it answers 201.
    json::Object createItem(const json::Object& body) const;
    /// POST /api/stock/items/:id/restocks; fails the test unless it answers 200.
    json::Object restock(const std::string& itemId, const json::Object& body) const;
    /// The item's movements, newest first.
    json::Array movements(const std::string& itemId) const;

    /// An API key of this business ("publishable" or "secret").
    std::string apiKey(const std::string& keyType) const;
    /// GET under /api/v1/storefront with the key in X-API-Key.
    HttpResponse storefront(const std::string& path, const std::string& key) const;

private:
    StockServer* m_server;
    std::string m_businessId;
    std::string m_userId;
    std::string m_token;
};

/// The item's stored quantity and the sum of its movements, as exact texts.
struct QuantityCheck {
    std::string quantity;
    std::string movementSum;
};
QuantityCheck quantityCheck(db::Pool& pool, const std::string& itemId);

/// The business's ledger rows of source "stock" for one source record:
/// (amount as text, description).
std::vector<std::pair<std::string, std::string>> stockLedger(db::Pool& pool, const std::string& businessId,
                                                             const std::string& sourceRecordId);

/// A suite sharing one server and database; each test makes its own shops.
/// Skipped when no test cluster is configured.
class StockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static StockServer& server() { return *s_server; }
    static db::Pool& pool() { return s_server->pool(); }

private:
    static inline StockServer* s_server = nullptr;
};

/// The "error" object of an error answer.
json::Object errorOf(const HttpResponse& response);

} // namespace veltmark::stocktest
