#pragma once

// A real HTTP server in the test process serving the sales routes and the
// storefront order routes over a fresh PostgreSQL database, with shops signed
// in through the auth fixtures and stock items put straight into the tables.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testing/module_harness.hpp"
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

using moduletest::Headers;
using testing::HttpResponse;

/// The in-process server with the sales routes under /api and the storefront
/// order routes behind the API-key check.
void mountPos(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);
using PosServer = moduletest::ModuleServer;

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
class Shop : public moduletest::Caller {
public:
    using moduletest::Caller::Caller;

    /// A stock item of this business; gives its id.
    std::string addItem(const ItemSpec& spec) const;
    /// POST /api/pos/sales; fails the test unless it answers 201.
    json::Object sell(const json::Object& body) const;
    /// GET /api/pos/sales/:id; fails the test unless it answers 200.
    json::Object sale(const std::string& saleId) const;

    HttpResponse storefrontPost(const std::string& path, const json::Value& body, const std::string& key) const;
    HttpResponse storefrontGet(const std::string& path, const std::string& key) const;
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
using PosTest = moduletest::ModuleSuite<&mountPos>;

using moduletest::errorOf;
using moduletest::StderrCapture;

} // namespace veltmark::postest
