#pragma once

// The stock service: checks what the client sent and runs each write in one
// transaction with its idempotency claim, whose events are stored with its
// commit. Every write follows the same order: claim the request; take the
// business's settings row (item numbering) or the restock movement being
// corrected; then the stock row; then the ledger's sequence row; the answer
// for the claim and the events go with the COMMIT.
//
// Refused input throws `kInvalidStockInput` with a reason; a missing item or
// movement `kStockItemNotFound` or `kStockMovementNotFound`; anything else
// carries the words of the step that failed.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/core/support/limits.hpp"
#include "lib/stock/api/models.hpp"
#include "lib/stock/api/repository.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::stock {

/// The longest image text an item may carry, in bytes, as sent.
inline constexpr std::size_t kMaxImageDataBytes = 512000;
/// Rows one import may carry.
inline constexpr std::size_t kMaxImportRows = limits::kMaxImportRows;
/// Why an import of more rows is refused.
inline constexpr std::string_view kTooManyImportRows = "import is limited to 1000 rows";

/// A product image ready to send.
struct ProductImage {
    std::string bytes;
    std::string contentType;
};

struct StorefrontPage {
    std::vector<StorefrontProduct> products;
    std::int64_t total = 0;
};

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    // Reads. An item id blank after trimming is refused; otherwise ids are
    // passed on as received.
    /// The item list as its JSON answer, written from the rows.
    std::optional<std::string> listItems(std::string_view businessId, const repository::ItemListFilter& filter,
                                         lists::ListAnswer& out);
    StockItem getItem(std::string_view businessId, std::string_view itemId);
    /// The stored image text (a data URL or bare base64; empty for none).
    std::string getItemImageData(std::string_view businessId, std::string_view itemId);
    std::vector<std::string> listCategories(std::string_view businessId);
    std::vector<std::string> listBrands(std::string_view businessId);
    void listMovements(std::string_view businessId, std::string_view itemId, lists::ListAnswer& out);
    std::vector<std::string> listAvailableSerials(std::string_view businessId, std::string_view itemId);
    StockMovement getMovement(std::string_view businessId, std::string_view itemId, std::string_view movementId);

    // Item lifecycle.
    /// The new item with its code, opening-stock movement and expense.
    StockItem createItem(std::string_view businessId, std::string_view userId, CreateItemRequest request);
    /// Replaces name, brand, category, threshold, image and notes.
    StockItem updateItem(std::string_view businessId, std::string_view userId, std::string_view itemId,
                         UpdateItemRequest request);
    /// Archives for good and removes the item's stock expenses.
    StockItem archiveItem(std::string_view businessId, std::string_view userId, std::string_view itemId,
                          WriteIdentity identity);

    // Restocks.
    /// Adds units, replaces both prices, books the expense; gives the item.
    StockItem restockItem(std::string_view businessId, std::string_view userId, std::string_view itemId,
                          RestockRequest request);
    /// Rewrites a restock and moves the item by the difference, refusing
    /// (as `kStockItemNotFound`) a change that takes the item below zero.
    StockMovement updateRestockMovement(std::string_view businessId, std::string_view itemId,
                                        std::string_view movementId, UpdateRestockRequest request);
    /// Removes a restock and its units, refusing (as `kStockItemNotFound`)
    /// when fewer units are left than it added.
    StockMovement deleteRestockMovement(std::string_view businessId, std::string_view itemId,
                                        std::string_view movementId, WriteIdentity identity);

    /// Creates, restocks or skips each row in order; a failing row is
    /// reported in its result and never stops the others.
    BulkImportResponse importItems(std::string_view businessId, std::string_view userId, BulkImportRequest request);

    // Storefront catalogue.
    StorefrontPage listStorefrontProducts(std::string_view businessId, const repository::StorefrontFilter& filter,
                                          std::int64_t limit, std::int64_t offset, bool includeInternal);
    StorefrontProduct getStorefrontProduct(std::string_view businessId, std::string_view idOrCode,
                                           bool includeInternal);
    ProductImage getStorefrontProductImage(std::string_view businessId, std::string_view idOrCode);

private:
    BulkImportResult importRow(std::string_view businessId, std::string_view userId, std::string_view deviceId,
                               std::string_view importRequestId, BulkImportRow row);

    std::shared_ptr<db::Pool> m_pool;
};

/// The request id of one import row: "<import request id>:row:<index>", or
/// empty when the import has none.
std::string importRowRequestID(std::string_view importRequestId, std::int64_t index);

/// A quantity as the restock event prints it: shortest form, with an
/// exponent from a million on or below 0.0001 (5, 2.5, 1e+06).
std::string formatQuantity(double quantity);

} // namespace veltmark::stock
