#pragma once

// The supplier store. Every statement is confined to the business it is
// given; a failure is wrapped with the words of its step. An id that is not
// a uuid fails in the database like any other statement.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/suppliers/api/models.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::suppliers::repository {

/// One supplier from its row.
Supplier readSupplier(const db::Row& row);
/// Writes the business's suppliers but the archived ones into the answer as
/// their rows come, last changed first. Empty filters (and "All Status", "All
/// Categories") filter nothing.
void listSuppliers(db::Pool& pool, std::string_view businessId, std::string_view search, std::string_view status,
                   std::string_view category, lists::ListAnswer& out);
std::optional<Supplier> getSupplier(db::Pool& pool, std::string_view businessId, std::string_view supplierId);
/// Inserts the supplier with the business's next code (locking the
/// business's settings row until the transaction ends).
Supplier insertSupplier(db::Tx& tx, std::string_view businessId, std::string_view since, const SupplierRequest& r);
std::optional<Supplier> updateSupplier(db::Tx& tx, std::string_view businessId, std::string_view supplierId,
                                       std::string_view since, const SupplierRequest& r);
std::optional<Supplier> archiveSupplier(db::Tx& tx, std::string_view businessId, std::string_view supplierId);

enum class Suggestion { Category, PaymentTerms };
/// The distinct non-empty values of the column over the business's
/// suppliers but the archived ones, in ascending order.
std::vector<std::string> listDistinct(db::Pool& pool, std::string_view businessId, Suggestion column);

} // namespace veltmark::suppliers::repository
