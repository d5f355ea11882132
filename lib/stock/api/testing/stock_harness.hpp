#pragma once

// A real HTTP server in the test process serving the stock routes and the
// storefront catalogue over a fresh PostgreSQL database, with shops signed in
// through the auth fixtures (sessions and API keys stored as digests).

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

namespace veltmark::stocktest {

using moduletest::Headers;
using testing::HttpResponse;

/// The in-process server with the stock routes under /api and the storefront
/// catalogue behind the API-key check.
void mountStock(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);
using StockServer = moduletest::ModuleServer;

/// One signed-in caller of one business.
class Shop : public moduletest::Caller {
public:
    using moduletest::Caller::Caller;

    /// POST /api/stock/items; fails the test unless it answers 201.
    json::Object createItem(const json::Object& body) const;
    /// POST /api/stock/items/:id/restocks; fails the test unless it answers 200.
    json::Object restock(const std::string& itemId, const json::Object& body) const;
    /// The item's movements, newest first.
    json::Array movements(const std::string& itemId) const;
    /// GET under /api/v1/storefront with the key in X-API-Key.
    HttpResponse storefront(const std::string& path, const std::string& key) const;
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
using StockTest = moduletest::ModuleSuite<&mountStock>;

using moduletest::errorOf;

} // namespace veltmark::stocktest
