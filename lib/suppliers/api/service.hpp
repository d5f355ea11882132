#pragma once

// The supplier service: trims and defaults a request, reads its date and
// checks it (the first failing rule wins), then runs each write in one
// transaction: the idempotency claim first, then (for a create) the
// business's settings row for the code; the answer is stored in the claim
// row before the commit. Refused input throws `kInvalidSupplierInput` with a
// reason; a missing or archived supplier `kSupplierNotFound`.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/suppliers/api/models.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::suppliers {

/// Trims every text and defaults an empty type to "Local" and an empty
/// status to "Active"; nothing else changes.
SupplierRequest normalizeRequest(SupplierRequest request);
/// "YYYY-MM-DD" of a real calendar date; an empty text gives today's local
/// date. Anything else is refused.
std::string parseSupplierSince(std::string_view text);
/// Name, then phone, then a balance of 0 or more.
void validateSupplier(const SupplierRequest& request);

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    void listSuppliers(std::string_view businessId, std::string_view search, std::string_view status,
                       std::string_view category, lists::ListAnswer& out);
    Supplier getSupplier(std::string_view businessId, std::string_view supplierId);
    Supplier createSupplier(std::string_view businessId, SupplierRequest request);
    /// Replaces every stored field of the supplier.
    Supplier updateSupplier(std::string_view businessId, std::string_view supplierId, SupplierRequest request);
    Supplier archiveSupplier(std::string_view businessId, std::string_view supplierId, std::string_view requestId,
                             std::string_view deviceId);
    std::vector<std::string> listCategories(std::string_view businessId);
    std::vector<std::string> listPaymentTerms(std::string_view businessId);

private:
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::suppliers
