#pragma once

// A real HTTP server in the test process serving the sales routes and the
// storefront order routes over a fresh PostgreSQL database, with shops signed
// in through the auth fixtures and stock items put straight into the tables.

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

namespace veltmark::postest {

using testing::HttpResponse;
using Headers = std::map<std::string, std::string>;

class PosServer {
public:
    PosServer();
    ~PosServer();

    db::Pool& pool() { return *m_pool; }
    std::shared_ptr<db::Pool> sharedPool() { return m_pool; }
    std::string url(const std::string& path) const;

private:
    testing::TestDatabase m_database;
    std::shared_ptr<db::Pool> m_pool;
    http::Router m_router;
    std::unique_ptr<http::Server> m_server;
};

/// A stock item put into the table as the stock module keeps it:
/// `ItemSpec("Phone").qty(3).serial({"S1", "S2", "S3"})`.
struct ItemSpec {
    explicit ItemSpec(std::string itemName = "Item") : name(std::move(itemName)) {}
    ItemSpec& qty(double v) { quantity = v; return *this; }
    ItemSpec& price(double v) { sellingPrice = v; return *this; }
    ItemSpec& threshold(double v) { lowStockThreshold = v; return *this; }
    ItemSpec& code(std::string v) { itemCode = std::move(v); return *this; }
    ItemSpec& archived() { status = "archived"; return *this; }
    /// Serial-tracked, with these serials in stock.
    ItemSpec& serial(std::vector<std::string> v) { trackingType = "serial"; serials = std::move(v); return *this; }

    std::string name;
    double quantity = 10;
    double sellingPrice = 100;
    std::string trackingType = "bulk";
    double lowStockThreshold = 0;
    std::string itemCode;
    std::string status = "active";
    /// Listed by an opening movement, so they are in stock.
    std::vector<std::string> serials;
};

/// One signed-in caller of one business.
class Shop {
public:
    /// A new business and its owner.
    explicit Shop(PosServer& server);
    /// A member of an existing business with the given permissions.
    Shop(PosServer& server, const std::string& businessId, const std::string& role,
         const std::vector<std::string>& permissions);

    const std::string& businessId() const { return m_businessId; }
    const std::string& userId() const { return m_userId; }
    Headers headers() const;

    HttpResponse get(const std::string& path, Headers extra = {}) const;
    HttpResponse post(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse put(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse patch(const std::string& path, const json::Value& body, Headers extra = {}) const;
    HttpResponse del(const std::string& path, Headers extra = {}) const;
    HttpResponse send(const std::string& method, const std::string& path, const std::string& body,
                      Headers extra = {}) const;

    /// A stock item of this business; gives its id.
    std::string addItem(const ItemSpec& spec) const;
    /// POST /api/pos/sales; fails the test unless it answers 201.
    json::Object sell(const json::Object& body) const;
    /// GET /api/pos/sales/:id; fails the test unless it answers 200.
    json::Object sale(const std::string& saleId) const;

    /// An API key of this business ("publishable" or "secret").
    std::string apiKey(const std::string& keyType = "publishable") const;
    HttpResponse storefrontPost(const std::string& path, const json::Value& body, const std::string& key) const;
    HttpResponse storefrontGet(const std::string& path, const std::string& key) const;

private:
    PosServer* m_server;
    std::string m_businessId;
    std::string m_userId;
    std::string m_token;
};

/// One requested sale line.
json::Object line(const std::string& itemId, double quantity, double unitPrice,
                  const std::vector<std::string>& serials = {});
json::Object payment(const std::string& method, double amount, const std::string& reference = {});

/// The item's quantity as exact text ("7.000").
std::string quantityOf(db::Pool& pool, const std::string& itemId);
/// The business's ledger rows of source "pos" for a sale, oldest number first:
/// (transaction_no, amount as text, reference, counterparty, date as text,
/// source_payment_id).
struct LedgerRow {
    std::string number;
    std::string amount;
    std::string reference;
    std::string counterparty;
    std::string date;
    std::string paymentId;
    std::string account;
    std::string description;
};
std::vector<LedgerRow> saleLedger(db::Pool& pool, const std::string& businessId, const std::string& saleId);

/// Lets the business receive these notification events.
void enableEvents(db::Pool& pool, const std::string& businessId, const std::vector<std::string>& keys);
struct StoredEvent {
    std::string title;
    std::string body;
    std::string route;
    std::string module;
    std::string actor;
    json::Value payload;
};
/// The events of that key stored for the business, waiting up to 5 s for
/// at least `atLeast` of them.
std::vector<StoredEvent> eventsOf(db::Pool& pool, const std::string& businessId, const std::string& key,
                                  std::size_t atLeast = 1);

/// A suite sharing one server and database; each test makes its own shops.
/// Skipped when no test cluster is configured.
class PosTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static PosServer& server() { return *s_server; }
    static db::Pool& pool() { return s_server->pool(); }

private:
    static inline PosServer* s_server = nullptr;
};

/// The "error" object of an error answer.
json::Object errorOf(const HttpResponse& response);

/// Collects what this process writes to standard error while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    /// Stops capturing and gives the text.
    std::string finish();

private:
    int m_saved = -1;
    std::string m_path;
    bool m_done = false;
};

} // namespace veltmark::postest
