#pragma once

// The SQL layer of the purchasing module. Reads run on the pool or, for the
// answer of a write, on the writer's transaction; writes run on the caller's
// transaction. Every statement is confined to the business it is given, and a
// failure is wrapped with the words of its step ("create purchase order:
// ..."); an id that is not a uuid fails in the database like any other
// statement.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/purchasing/api/models.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::purchasing::repository {

// ---- reads --------------------------------------------------------------------

/// One order from the eighteen summary columns, with its totals.
PurchaseOrder readOrderSummary(const db::Row& row);
/// Writes the business's orders but the deleted ones into the answer as
/// their rows come, without lines or payments. Empty filters (and "All
/// Status", "All Suppliers") filter nothing.
void listPurchases(db::Pool& pool, std::string_view businessId, std::string_view search, std::string_view status,
                   std::string_view supplier, lists::ListAnswer& out);
/// The order with its lines and payments, read in one exchange; nothing when
/// the business has no such order or it is deleted.
std::optional<PurchaseOrder> getPurchase(db::Pool& pool, std::string_view businessId, std::string_view orderId);
/// The same inside the writer's transaction, seeing its own changes.
std::optional<PurchaseOrder> getPurchaseTx(db::Tx& tx, std::string_view businessId, std::string_view orderId);

// ---- create, update, archive ------------------------------------------------------

bool supplierExists(db::Tx& tx, std::string_view businessId, std::string_view supplierId);
/// A stock item a line names: its tracking type as stored, and whether it
/// is active.
struct LinkedItem {
    std::string trackingType;
    bool active = false;
};
/// Each of the ids that is a stock item of the business (any status), by id.
std::map<std::string, LinkedItem> linkedItems(db::Tx& tx, std::string_view businessId,
                                              const std::vector<std::string>& itemIds);

/// Inserts the order's header with the business's next purchase number
/// (locking the business's settings row until the transaction ends); gives
/// its id.
std::string insertPurchase(db::Tx& tx, std::string_view businessId, const PurchaseDraft& draft);
/// Sets the header of an order that is neither deleted nor received; false
/// when there is none.
bool updatePurchase(db::Tx& tx, std::string_view businessId, std::string_view orderId, const PurchaseDraft& draft);
/// In one batch: deletes the order's old lines and payments when `replace`,
/// then inserts the draft's, keeping the order sent.
void writeLinesAndPayments(db::Tx& tx, std::string_view businessId, std::string_view orderId,
                           const PurchaseDraft& draft, bool replace);
/// Locks an order that is neither deleted nor received; gives its id as
/// canonical text.
std::optional<std::string> lockEditableOrder(db::Tx& tx, std::string_view businessId, std::string_view orderId);
/// Marks the order "Deleted"; gives its stored reference, nothing when it is
/// deleted or received.
std::optional<std::string> archivePurchase(db::Tx& tx, std::string_view businessId, std::string_view orderId);

// ---- receiving ----------------------------------------------------------------

struct ReceiveState {
    std::string id; // canonical text
    bool received = false;
};
/// Locks the order (not deleted) until the transaction ends.
std::optional<ReceiveState> lockReceiveState(db::Tx& tx, std::string_view businessId, std::string_view orderId);

/// One line of the order as receiving reads it.
struct ReceivingLine {
    std::string id;
    std::string stockItemId;
    std::string name;
    std::string brand;
    std::string category;
    std::string trackingType; // the linked item's when it has one
    double quantity = 0;
    std::string quantityText; // exact, as stored
    std::string unitCostText;
};
std::vector<ReceivingLine> listReceivingLines(db::Tx& tx, std::string_view businessId, std::string_view orderId);

/// Up to five of the serials, in the order given, that some movement of the
/// business names, in any letter case.
std::vector<std::string> findExistingSerials(db::Tx& tx, std::string_view businessId,
                                             const std::vector<std::string>& serials);

/// Active items of the business among the ids: id to tracking type.
std::map<std::string, std::string> activeItems(db::Tx& tx, std::string_view businessId,
                                               const std::vector<std::string>& itemIds);
struct ItemKey {
    std::string name;
    std::string brand;
    std::string category;
};
struct MatchedItem {
    std::string id;
    std::string trackingType;
};
/// For each key (by its index), the oldest active item with the same name,
/// brand and category in any letter case.
std::map<std::size_t, MatchedItem> matchItems(db::Tx& tx, std::string_view businessId,
                                              const std::vector<ItemKey>& keys);
/// Locks the items in ascending id.
void lockItems(db::Tx& tx, std::string_view businessId, const std::vector<std::string>& itemIds);
/// A new active item without stock or code; gives its id.
std::string insertReceivedItem(db::Tx& tx, std::string_view businessId, const ItemKey& key,
                               std::string_view trackingType, std::string_view unitCost);

/// What one line brings to the item it lands on.
struct ReceivedLine {
    std::string lineId;
    std::string itemId;
    std::string quantityText;
    std::string unitCostText;
    std::vector<std::string> serials;
};
/// In one batch: per line the stock added, the line's link and its
/// "purchase_receive" movement; then the order marked received.
void writeReceipt(db::Tx& tx, std::string_view businessId, std::string_view userId, std::string_view orderId,
                  const std::vector<ReceivedLine>& lines);

} // namespace veltmark::purchasing::repository
