#pragma once

// A real HTTP server in the test process serving the customer and document
// routes over a fresh PostgreSQL database, with shops signed in through the
// auth fixtures and stock items put straight into their table.

#include "lib/core/auth/api/testing/module_harness.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/json/json.hpp"

#include <functional>
#include <memory>
#include <string>

namespace veltmark::doctest {

using moduletest::errorOf;
using moduletest::Headers;
using moduletest::StderrCapture;
using testing::HttpResponse;

/// The in-process server with /api/customers and /api/documents.
void mountCustomersAndDocuments(http::Router& router, const config::Config& cfg, std::shared_ptr<db::Pool> pool);

/// One signed-in caller of one business.
class Shop : public moduletest::Caller {
public:
    using moduletest::Caller::Caller;

    /// POST /api/customers; fails the test unless it answers 201.
    json::Object createCustomer(const json::Object& body) const;
    /// POST /api/documents; fails the test unless it answers 201.
    json::Object createDocument(const json::Object& body) const;
    /// GET /api/documents/:id; fails the test unless it answers 200.
    json::Object document(const std::string& id) const;
    /// A stock item of this business put into its table; gives its id.
    std::string addStockItem(const std::string& name) const;
};

/// One requested line or payment.
json::Object line(const std::string& name, double quantity, double unitPrice, const std::string& stockItemId = {});
json::Object payment(const std::string& method, double amount, const std::string& reference = {});
/// An invoice body with these lines and the extra keys.
json::Object invoice(json::Array items, const json::Object& extra = {});

std::string idOf(const json::Value& record);
double num(const json::Value& value);
std::string text(const json::Value& value);

/// Runs `task(i)` for i in [0, count), all at once on their own threads.
void runTogether(int count, const std::function<void(int)>& task);

/// A suite sharing one server and database; each test makes its own shops.
/// Skipped when no test cluster is configured.
using CustomersDocumentsTest = moduletest::ModuleSuite<&mountCustomersAndDocuments>;

} // namespace veltmark::doctest
