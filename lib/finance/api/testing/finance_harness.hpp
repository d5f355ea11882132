#pragma once

// A real HTTP server in the test process serving the finance and sales routes
// over a fresh PostgreSQL database, with shops signed in through the auth
// fixtures and older records (sales, purchases, stock movements without
// ledger rows) put straight into their tables.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/json/json.hpp"

#include <functional>
#include <string>
#include <vector>

namespace veltmark::financetest {

using moduletest::errorOf;
using moduletest::Headers;
using moduletest::StderrCapture;
using testing::HttpResponse;

/// The finance and sales routes under /api.
void mountFinance(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);
using FinanceTest = moduletest::ModuleSuite<&mountFinance>;

/// One signed-in caller of one business.
class Shop : public moduletest::Caller {
public:
    using moduletest::Caller::Caller;

    /// POST /api/finance/transactions; fails the test unless it answers 201.
    json::Object create(const json::Object& body) const;
    /// POST /api/finance/backfill; fails the test unless it answers 200.
    json::Object backfill() const;
};

/// A valid manual transaction body, to change one key of.
json::Object manual(double amount = 100, const std::string& type = "Income");

/// Older records put straight into their tables (no ledger rows). Times are
/// RFC 3339 texts; empty means now. A sale's total is large enough to keep
/// every payment that the tests give it unless a total is given.
std::string addSale(db::Pool& pool, const std::string& businessId, const std::string& receipt,
                    const std::string& customer = {}, double total = 1000000);
std::string addSalePayment(db::Pool& pool, const std::string& businessId, const std::string& saleId, double amount,
                           const std::string& reference = {}, const std::string& createdAt = {});
std::string addPurchaseOrder(db::Pool& pool, const std::string& businessId, const std::string& supplier,
                             const std::string& reference = {}, const std::string& status = "Draft",
                             const std::string& createdAt = {});
/// `paymentDate` "YYYY-MM-DD", or empty for none.
std::string addPurchasePayment(db::Pool& pool, const std::string& businessId, const std::string& orderId,
                               double amount, const std::string& paymentDate = {});
std::string addItem(db::Pool& pool, const std::string& businessId, const std::string& name,
                    const std::string& status = "active");
std::string addMovement(db::Pool& pool, const std::string& businessId, const std::string& itemId,
                        const std::string& type, double quantity, double cost, const std::string& notes = {});

/// The business's ledger rows as "number|source|amount|description", by number.
std::vector<std::string> ledgerRows(db::Pool& pool, const std::string& businessId);
/// The business's ledger rows as the text `expression` of their columns
/// gives ("amount::text"), by number.
std::vector<std::string> ledgerTexts(db::Pool& pool, const std::string& businessId, const std::string& expression);
/// The business's sequence row's next number, or -1 when it has none.
long long nextNumber(db::Pool& pool, const std::string& businessId);

/// Runs `task(i)` for i in [0, count) on `threads` threads and waits.
void runParallel(int count, int threads, const std::function<void(int)>& task);

} // namespace veltmark::financetest
