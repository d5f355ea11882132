#pragma once

// The SQL layer of the stock module. Reads run as single statements on the
// pool, outside any transaction, and see only active items of the calling
// business. Writes run on the caller's transaction. Every function confines
// its statements to the business it is given, and wraps a failure with the
// words of its step ("create stock item: ..."); an id that is not a uuid fails
// in the database like any other statement.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/stock/api/models.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::stock::repository {

/// Fills an item from the eighteen item columns of a row.
StockItem readItem(const db::Row& row);
/// Fills a movement from the ten movement columns of a row.
StockMovement readMovement(const db::Row& row);

// ---- item reads ---------------------------------------------------------------

struct ItemListFilter {
    std::string search;      // code, name or brand contains it, any case; "%" and "_" act as wildcards
    std::string stockStatus; // "In Stock", "Low Stock", "Out of Stock"; anything else filters nothing
    std::string category;    // exact; "All Categories" filters nothing
    bool includeImages = false;
    /// The optional page: "page_size" (1 to 5000 items) and "cursor" (the
    /// "next_cursor" of the previous page). Without a page size the whole
    /// list is answered, as before; a cursor alone is refused.
    std::string pageSize;
    std::string cursor;
};

/// A page's place in the list: the sort key of the last item of the page
/// before (updated and created in microseconds since 1970, id).
struct ItemCursor {
    long long updatedMicros = 0;
    long long createdMicros = 0;
    std::string id;
};

/// Reads a "next_cursor" text; none when it is not one.
std::optional<ItemCursor> parseItemCursor(std::string_view text);
std::string formatItemCursor(const ItemCursor& cursor);

/// An assembled statement with its parameters.
struct Query {
    std::string sql;
    db::Params params;
};

/// The item list's statement: the fixed conditions that the filter asks for,
/// with only placeholder numbers formatted in.
Query itemListQuery(std::string_view businessId, const ItemListFilter& filter);

/// Writes the business's active items into the answer as their rows come,
/// newest update first: the list can hold tens of thousands of items. When a
/// page was asked for, gives the "next_cursor" (empty after the last page).
std::optional<std::string> listItems(db::Pool& pool, std::string_view businessId, const ItemListFilter& filter,
                                     lists::ListAnswer& out);
std::optional<StockItem> findItem(db::Pool& pool, std::string_view businessId, std::string_view itemId);
std::optional<std::string> findItemImageData(db::Pool& pool, std::string_view businessId, std::string_view itemId);
/// The oldest active item whose name, brand and category equal these without
/// regard to case.
std::optional<StockItem> findMatchingItem(db::Pool& pool, std::string_view businessId, std::string_view name,
                                          std::string_view brand, std::string_view category);
std::vector<std::string> listCategories(db::Pool& pool, std::string_view businessId);
std::vector<std::string> listBrands(db::Pool& pool, std::string_view businessId);

// ---- movement reads -------------------------------------------------------------

/// A movement of any type of that item, whatever the item's status.
std::optional<StockMovement> findMovement(db::Pool& pool, std::string_view businessId, std::string_view itemId,
                                          std::string_view movementId);
/// Writes every movement of the item into the answer as their rows come,
/// newest first.
void listMovements(db::Pool& pool, std::string_view businessId, std::string_view itemId, lists::ListAnswer& out);
/// Serials listed by a positive movement of the item and by no negative one,
/// in ascending order.
std::vector<std::string> listAvailableSerials(db::Pool& pool, std::string_view businessId, std::string_view itemId);

/// Up to five of the serials, in the order given, that are already in stock
/// in some item of the business (by the rule above, compared exactly); the
/// movement `exceptMovementId` (empty: none) is left out. Run under the
/// business's serial lock.
std::vector<std::string> findSerialsInStock(db::Tx& tx, std::string_view businessId,
                                            const std::vector<std::string>& serials,
                                            std::string_view exceptMovementId = {});

// ---- item writes ----------------------------------------------------------------

/// Inserts the item with the business's next item code (locking the
/// business's settings row until the transaction ends).
StockItem insertItem(db::Tx& tx, std::string_view businessId, const CreateItemRequest& request);

struct NewMovement {
    std::string itemId;
    std::string createdBy;
    std::string_view movementType;
    double quantityDelta = 0;
    double costPrice = 0;
    double sellingPrice = 0;
    std::vector<std::string> serials;
    std::string notes;
};
/// Gives the new movement's id.
std::string insertMovement(db::Tx& tx, std::string_view businessId, const NewMovement& movement);

/// Nothing when no active item of the business has the id.
std::optional<StockItem> updateItem(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                    const UpdateItemRequest& request);
/// The archived item (image data left out); nothing when no active item of the
/// business has the id.
std::optional<StockItem> archiveItem(db::Tx& tx, std::string_view businessId, std::string_view itemId);
/// Removes the ledger rows of the item and of all its movements.
void deleteItemLedger(db::Tx& tx, std::string_view businessId, std::string_view itemId);

// ---- restocks -------------------------------------------------------------------

/// Adds the units and sets the prices; gives the item after the change, or
/// nothing when no active item of the business has the id.
std::optional<StockItem> addStock(db::Tx& tx, std::string_view businessId, std::string_view itemId, double quantity,
                                  double costPrice, double sellingPrice);

/// A restock movement locked for a correction.
struct LockedRestock {
    std::string quantityExact; // quantity_delta as the database writes it
    std::string itemName;      // filled for an edit
    StockMovement movement;    // filled for a deletion
};

/// Locks the restock movement of the item (FOR UPDATE) and reads its quantity
/// and its item's name; nothing when no such restock exists.
std::optional<LockedRestock> lockRestockForEdit(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                                std::string_view movementId);
/// Locks and reads the whole restock movement; nothing when there is none.
std::optional<LockedRestock> lockRestockForDelete(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                                  std::string_view movementId);

/// Moves the active item from the restock's current quantity to the new one
/// and sets its prices, unless that leaves it below zero. False when nothing
/// changed.
bool applyRestockEdit(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                      std::string_view currentQuantityExact, const RestockRequest& edit);
std::optional<StockMovement> updateRestockMovement(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                                   std::string_view movementId, const RestockRequest& edit);
/// Takes the restock's units back out of the active item unless that leaves
/// it below zero. False when nothing changed.
bool takeBackRestock(db::Tx& tx, std::string_view businessId, std::string_view itemId, std::string_view quantityExact);
/// False when no such restock movement was there to delete.
bool deleteRestockMovement(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                           std::string_view movementId);

// ---- storefront -----------------------------------------------------------------

struct StorefrontFilter {
    std::string search;
    std::string category; // exact; "All" filters nothing
    std::string brand;    // exact; "All" filters nothing
};

Query storefrontCountQuery(std::string_view businessId, const StorefrontFilter& filter);
Query storefrontPageQuery(std::string_view businessId, const StorefrontFilter& filter, std::int64_t limit,
                          std::int64_t offset);

std::int64_t countStorefrontProducts(db::Pool& pool, std::string_view businessId, const StorefrontFilter& filter);
/// One page, newest item first.
std::vector<StorefrontProduct> listStorefrontProducts(db::Pool& pool, std::string_view businessId,
                                                      const StorefrontFilter& filter, std::int64_t limit,
                                                      std::int64_t offset, bool includeInternal);
/// By the item's id (canonical text) or its code, exactly.
std::optional<StorefrontProduct> findStorefrontProduct(db::Pool& pool, std::string_view businessId,
                                                       std::string_view idOrCode, bool includeInternal);
/// The stored image text; nothing when no active item has that id or code.
std::optional<std::string> findStorefrontImageData(db::Pool& pool, std::string_view businessId,
                                                   std::string_view idOrCode);

} // namespace veltmark::stock::repository
