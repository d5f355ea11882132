#pragma once

// A real HTTP server in the test process serving the purchasing, supplier
// and sales routes over a fresh PostgreSQL database, with shops signed in
// through the auth fixtures and stock items put straight into the tables.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/pos/api/testing/pos_harness.hpp"

#include <string>
#include <vector>

namespace veltmark::purchasingtest {

using moduletest::errorOf;
using moduletest::Headers;
using moduletest::StderrCapture;
using postest::ItemSpec;
using testing::HttpResponse;

/// The purchasing, supplier and sales routes under /api.
void mountPurchasing(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

/// One signed-in caller of one business.
class Shop : public postest::Shop {
public:
    using postest::Shop::Shop;

    /// POST /api/purchasing; fails the test unless it answers 201.
    json::Object createOrder(const json::Object& body) const;
    /// GET /api/purchasing/:id; fails the test unless it answers 200.
    json::Object order(const std::string& orderId) const;
    /// POST /api/purchasing/:id/receive.
    HttpResponse receive(const std::string& orderId, const json::Object& body = {}) const;
};

/// A draft with one supplier name and the given lines and payments.
json::Object draft(json::Array lines, json::Array payments = {});
/// One draft line: `orderLine("Cable", 2, 5.5)`.
json::Object orderLine(const std::string& name, double quantity, double unitCost,
                       const std::string& trackingType = "bulk", const std::string& stockItemId = {});
json::Object orderPayment(double amount, const std::string& date = {}, const std::string& method = "Cash",
                          const std::string& reference = {});
/// One receipt entry for a line.
json::Object receiveLine(const std::string& lineId, const std::vector<std::string>& serials);

std::string idOf(const json::Value& record);
/// The id of the order's line at `index` (in the order sent).
std::string lineId(const json::Object& order, std::size_t index);

/// The business's ledger rows of source "purchasing" for an order, oldest
/// number first.
std::vector<postest::LedgerRow> purchaseLedger(db::Pool& pool, const std::string& businessId,
                                               const std::string& orderId);

/// An item's quantity and the sum of its movements, as exact texts.
struct QuantityCheck {
    std::string quantity;
    std::string movementSum;
};
QuantityCheck quantityCheck(db::Pool& pool, const std::string& itemId);

/// A suite sharing one server and database; each test makes its own shops.
using PurchasingTest = moduletest::ModuleSuite<&mountPurchasing>;

} // namespace veltmark::purchasingtest
