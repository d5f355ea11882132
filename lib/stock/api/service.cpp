/*
 * Carries out the stock module's reads and writes over the repository. Reads check their ids,
 * query the pool and turn an absent row into a not-found error. Writes follow one path: trim and
 * check the input, begin a transaction, claim the request id, change item and movement rows,
 * adjust the ledger where money is involved, store the answer for repeats, and commit. A repeated
 * request returns its stored answer before anything is changed. Serial numbers are checked under a
 * lock on the whole business, taken ahead of item rows.
 */
#include "lib/stock/api/service.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/database/serial_lock.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/text.hpp"
#include "lib/finance/api/ledger/ledger.hpp"
#include "lib/notifications/api/events/events.hpp"
#include "lib/stock/api/step.hpp"

#include <fmt/format.h>

#include <charconv>
#include <utility>

namespace veltmark::stock {

namespace {

namespace ledger = finance::ledger;
namespace events = notifications::events;

// Idempotency scopes and the entity types stored with the answers.
constexpr std::string_view kScopeItemCreate = "stock.item.create";
constexpr std::string_view kScopeItemUpdate = "stock.item.update";
constexpr std::string_view kScopeItemArchive = "stock.item.archive";
constexpr std::string_view kScopeItemRestock = "stock.item.restock";
constexpr std::string_view kScopeRestockUpdate = "stock.restock.update";
constexpr std::string_view kScopeRestockDelete = "stock.restock.delete";
constexpr std::string_view kEntityItem = "stock_item";
constexpr std::string_view kEntityMovement = "stock_movement";

// Together with the movement id this names a restock's ledger entries, for writing, replacing and
// deleting alike. Changing it would leave entries already stored under the old name out of reach.
constexpr std::string_view kLedgerSource = "stock";

[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidStockInput, reason);
}

// Trimming serves the check alone; the id goes on to the repository as it was given.
void requireItemId(std::string_view itemId) {
    if (text::trim(itemId).empty()) {
        refuse("item id is required");
    }
}

void requireMovementIds(std::string_view itemId, std::string_view movementId) {
    requireItemId(itemId);
    if (text::trim(movementId).empty()) {
        refuse("movement id is required");
    }
}

/// Serials are stored as the till will look for them: without surrounding
/// white space, so that " P3" can be sold as "P3".
void trimSerials(std::vector<std::string>& serials) {
    for (std::string& serial : serials) {
        serial = text::trimmed(serial);
    }
}

// Runs before the claim, so that a retry sending " k1" is matched with the first request's "k1".
void trimIdentity(WriteIdentity& identity) {
    identity.requestId = text::trimmed(identity.requestId);
    identity.deviceId = text::trimmed(identity.deviceId);
}

/// The item as the idempotency store keeps it: without its image.
StockItem withoutImage(StockItem item) {
    // The parameter is a copy, so the caller's item keeps its image. A repeated create, update or
    // restock is therefore answered with empty image data, while the first answer carries what the
    // repository returned.
    item.imageData.clear();
    return item;
}

/// The expense of stock taken in at a cost; none when it cost nothing.
std::vector<ledger::Entry> stockExpense(std::string_view description, std::string_view itemName,
                                        std::string_view movementId, double quantity, double costPrice,
                                        std::string_view notes) {
    // For example, 2 units at 11 make an expense of 22, and 1 unit at 0.004 makes none. The
    // negated comparison below also stops NaN before it reaches the conversion to cents.
    double amount = quantity * costPrice;
    // Judged in cents, as the ledger keeps it: an expense of 0.004 is none.
    if (!(amount > 0) || amounts::toCents(amount) <= 0) {
        // Callers hand the empty list to the ledger as well, so a restock edited down to cost zero
        // still goes through the replacement of its entries.
        return {};
    }
    ledger::Entry entry;
    entry.Type = "Expense";
    entry.Category = "Inventory Adjustment";
    entry.Counterparty = std::string(itemName);
    entry.Account = "Stock";
    entry.Reference = std::string(movementId);
    entry.Description = fmt::format("{}: {}", description, itemName);
    entry.Amount = amount;
    entry.Status = "Cleared";
    entry.Notes = std::string(notes);
    entry.Source = std::string(kLedgerSource);
    // The movement id is the key the callers pass when replacing or deleting, so an entry recorded
    // under another id would not be found again.
    entry.SourceRecordID = std::string(movementId);
    entry.SourcePaymentID = std::string(movementId);
    return {entry};
}

events::Event itemEvent(std::string_view businessId, std::string_view userId, std::string_view key,
                        std::string_view title, std::string body, std::string route, const StockItem& item) {
    events::Event e;
    e.BusinessID = std::string(businessId);
    e.ActorUserID = std::string(userId);
    e.Key = std::string(key);
    e.Module = "stock";
    e.Title = std::string(title);
    e.Body = std::move(body);
    e.Route = std::move(route);
    // These two fields are the base payload; restockItem adds the quantity and movement id to
    // them.
    e.Payload["item_id"] = item.id;
    e.Payload["name"] = item.name;
    return e;
}

std::string itemRoute(const StockItem& item) {
    return "stock:item:" + item.id;
}

void checkImageSize(std::string_view imageData) {
    // Measures the text as stored, with any data URL prefix, not the decoded picture: in base64, 3
    // bytes of image count as 4.
    if (imageData.size() > kMaxImageDataBytes) {
        refuse("image data exceeds 500KB maximum size");
    }
}

void checkPrices(double costPrice, double sellingPrice) {
    // Zero is allowed for both prices; stock that cost nothing simply makes no expense.
    if (costPrice < 0) {
        refuse("cost price cannot be negative");
    }
    if (sellingPrice < 0) {
        refuse("selling price cannot be negative");
    }
}

/// Refuses a write that brings more serials than one write may carry;
/// `what` names the write.
void refuseTooManySerials(const std::vector<std::string>& serials, std::string_view what) {
    // A list of exactly the limit passes.
    if (serials.size() > limits::kMaxSerials) {
        refuse(fmt::format("{} is limited to {} serials", what, limits::kMaxSerials));
    }
}

/// Refuses a write that names one serial twice.
void refuseRepeatedSerials(const std::vector<std::string>& serials) {
    // Expects serials already trimmed; otherwise "P3" and " P3" would pass as two different ones.
    if (std::optional<std::string> repeated = db::repeatedSerial(serials)) {
        refuse(fmt::format("serial {} is listed more than once", *repeated));
    }
}

/// Refuses amounts that their columns cannot hold: the prices, the quantity
/// and the stock's cost (quantity times cost price, the ledger's expense).
void checkQuantities(double quantity, double costPrice, double sellingPrice) {
    if (!amounts::fitsQuantity(quantity)) {
        refuse("quantity is too large");
    }
    if (!amounts::fitsMoney(costPrice)) {
        refuse("cost price is too large");
    }
    if (!amounts::fitsMoney(sellingPrice)) {
        refuse("selling price is too large");
    }
    // Needed besides the single checks, since two factors that each fit can have a product that
    // does not: 1,000,000 units at 1,000,000 cost 1,000,000,000,000.
    if (!amounts::fitsProduct(quantity, costPrice)) {
        refuse("stock cost (quantity times cost price) is too large");
    }
}

void checkThreshold(double lowStockThreshold) {
    if (!amounts::fitsQuantity(lowStockThreshold)) {
        refuse("low stock threshold is too large");
    }
}

/// Takes the business's serial lock when the write brings serials; it is
/// held to the commit, so no other writer brings the same serial between the
/// check below and the commit. Taken before any item row (the lock order).
void lockSerials(db::Tx& tx, std::string_view businessId, const std::vector<std::string>& serials) {
    // Writes without serials skip the lock and so do not queue behind the business's other serial
    // writers.
    if (db::bringsSerials(serials)) {
        db::lockBusinessSerials(tx, businessId);
    }
}

/// Under the serial lock: refuses a serial that is already in stock in the
/// business (the movement `exceptMovementId` left out).
void refuseSerialsInStock(db::Tx& tx, std::string_view businessId, const std::vector<std::string>& serials,
                          std::string_view exceptMovementId = {}) {
    if (!db::bringsSerials(serials)) {
        return;
    }
    // An edited restock passes its own movement id here, so the serials it already holds do not
    // count as clashes with itself.
    std::vector<std::string> inStock = repository::findSerialsInStock(tx, businessId, serials, exceptMovementId);
    if (!inStock.empty()) {
        // Names the first clash alone, even when several serials are taken.
        refuse(fmt::format("serial {} already exists in stock", inStock.front()));
    }
}

db::Tx beginTx(db::Pool& pool, std::string_view words) {
    return step(words, [&] { return pool.begin(); });
}

void commitTx(db::Tx& tx, std::string_view words) {
    step(words, [&] { tx.commit(); });
}

} // namespace

// Shares ownership of the pool, which therefore lives at least as long as the service.
Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

// ---- reads --------------------------------------------------------------------

std::optional<std::string> Service::listItems(std::string_view businessId, const repository::ItemListFilter& filter,
                                              lists::ListAnswer& out) {
    return repository::listItems(*m_pool, businessId, filter, out);
}

StockItem Service::getItem(std::string_view businessId, std::string_view itemId) {
    requireItemId(itemId);
    auto item = repository::findItem(*m_pool, businessId, itemId);
    if (!item) {
        throw Error(kStockItemNotFound);
    }
    // The explicit move matters: returning *item would copy the whole item, image data included,
    // because the optional is not itself the returned type.
    return std::move(*item);
}

std::string Service::getItemImageData(std::string_view businessId, std::string_view itemId) {
    requireItemId(itemId);
    auto image = repository::findItemImageData(*m_pool, businessId, itemId);
    if (!image) {
        throw Error(kStockItemNotFound);
    }
    return std::move(*image);
}

std::vector<std::string> Service::listCategories(std::string_view businessId) {
    return repository::listCategories(*m_pool, businessId);
}

std::vector<std::string> Service::listBrands(std::string_view businessId) {
    return repository::listBrands(*m_pool, businessId);
}

void Service::listMovements(std::string_view businessId, std::string_view itemId, lists::ListAnswer& out) {
    // Unlike getItem, this raises no not-found error of its own for an id that matches no item.
    requireItemId(itemId);
    repository::listMovements(*m_pool, businessId, itemId, out);
}

std::vector<std::string> Service::listAvailableSerials(std::string_view businessId, std::string_view itemId) {
    requireItemId(itemId);
    return repository::listAvailableSerials(*m_pool, businessId, itemId);
}

StockMovement Service::getMovement(std::string_view businessId, std::string_view itemId, std::string_view movementId) {
    requireMovementIds(itemId, movementId);
    auto movement = repository::findMovement(*m_pool, businessId, itemId, movementId);
    if (!movement) {
        throw Error(kStockMovementNotFound);
    }
    return std::move(*movement);
}

// ---- item lifecycle -------------------------------------------------------------

StockItem Service::createItem(std::string_view businessId, std::string_view userId, CreateItemRequest r) {
    // The request is taken by value and cleaned in place, so the checks below and the insert see
    // the same text; a name of blanks becomes empty and is refused.
    trimIdentity(r.identity);
    r.name = text::trimmed(r.name);
    r.brand = text::trimmed(r.brand);
    r.category = text::trimmed(r.category);
    // Never refuses: an unknown tracking type is stored as "bulk".
    r.trackingType = normalizeTrackingType(r.trackingType);
    r.imageName = text::trimmed(r.imageName);
    r.imageData = text::trimmed(r.imageData);
    r.notes = text::trimmed(r.notes);
    trimSerials(r.serials);

    if (r.name.empty()) {
        refuse("product name is required");
    }
    checkPrices(r.costPrice, r.sellingPrice);
    // Must come before the rounding step below, which would otherwise turn -1 into 0 and accept
    // it.
    if (r.quantity < 0) {
        refuse("quantity cannot be negative");
    }
    // Judged as stored, at three decimals: 0.0004 is no stock at all, and
    // makes no opening movement.
    if (amounts::toMillis(r.quantity) <= 0) {
        // Set on the request itself, so the inserted item and the later tests for opening stock
        // agree on zero.
        r.quantity = 0;
    }
    if (r.lowStockThreshold < 0) {
        refuse("low stock threshold cannot be negative");
    }
    checkImageSize(r.imageData);
    checkQuantities(r.quantity, r.costPrice, r.sellingPrice);
    checkThreshold(r.lowStockThreshold);
    refuseTooManySerials(r.serials, "item");
    // Without opening stock no movement is written to carry the serials, so repeats and clashes
    // are not looked for; the limit on their number still holds.
    if (r.quantity > 0) {
        refuseRepeatedSerials(r.serials);
    }

    db::Tx tx = beginTx(*m_pool, "begin create stock item");
    // The claim lives in the same transaction as the stock changes, so the two are committed
    // together or not at all.
    auto claim =
        idempotency::Begin<StockItem>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeItemCreate);
    if (claim.Found) {
        // A repeat leaves here, before any insert, so it adds no second item, expense or event.
        return claim.Value;
    }

    if (r.quantity > 0) {
        // The lock has to come before the lookup; in the other order two writers could both find a
        // serial free and both bring it in.
        lockSerials(tx, businessId, r.serials);
        refuseSerialsInStock(tx, businessId, r.serials);
    }
    // Inserted ahead of the movement, which needs the new item's id, just as the ledger entry
    // needs the movement's.
    StockItem item = repository::insertItem(tx, businessId, r);
    if (r.quantity > 0) {
        std::string movementId = repository::insertMovement(tx, businessId,
                                                            {item.id, std::string(userId), kMovementInitial, r.quantity,
                                                             r.costPrice, r.sellingPrice, r.serials, r.notes});
        // An opening stock of 3 at cost 10 is entered as an expense of 30.
        ledger::ReplaceSourceEntries(
            tx, businessId, kLedgerSource, movementId,
            stockExpense("Opening stock", item.name, movementId, r.quantity, r.costPrice, r.notes));
    }
    // Stores the answer inside the transaction, so a request that fails before the commit leaves
    // no finished answer to be replayed.
    idempotency::completeInTx(tx, claim.claim, kEntityItem, item.id, withoutImage(item));
    events::CreateInTx(tx, itemEvent(businessId, userId, "stock.created", "Stock item created",
                                     item.name + " was added to stock.", itemRoute(item), item));
    commitTx(tx, "commit create stock item");
    return item;
}

StockItem Service::updateItem(std::string_view businessId, std::string_view userId, std::string_view itemId,
                              UpdateItemRequest r) {
    trimIdentity(r.identity);
    r.name = text::trimmed(r.name);
    r.brand = text::trimmed(r.brand);
    r.category = text::trimmed(r.category);
    r.imageName = text::trimmed(r.imageName);
    r.imageData = text::trimmed(r.imageData);
    r.notes = text::trimmed(r.notes);

    // Editing an item's details writes no movement and no ledger entry; stock enters through
    // creation and restocks.
    requireItemId(itemId);
    if (r.name.empty()) {
        refuse("product name is required");
    }
    if (r.lowStockThreshold < 0) {
        refuse("low stock threshold cannot be negative");
    }
    checkImageSize(r.imageData);
    checkThreshold(r.lowStockThreshold);

    db::Tx tx = beginTx(*m_pool, "begin update stock item");
    auto claim =
        idempotency::Begin<StockItem>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeItemUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    auto item = repository::updateItem(tx, businessId, itemId, r);
    if (!item) {
        // Thrown before the answer is stored and before the commit, so the failed attempt is not
        // recorded as completed.
        throw Error(kStockItemNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntityItem, item->id, withoutImage(*item));
    events::CreateInTx(tx, itemEvent(businessId, userId, "stock.edited", "Stock item updated",
                                     item->name + " was updated.", itemRoute(*item), *item));
    commitTx(tx, "commit update stock item");
    return std::move(*item);
}

StockItem Service::archiveItem(std::string_view businessId, std::string_view userId, std::string_view itemId,
                               WriteIdentity identity) {
    trimIdentity(identity);
    requireItemId(itemId);

    db::Tx tx = beginTx(*m_pool, "begin archive stock item");
    auto claim =
        idempotency::Begin<StockItem>(tx, businessId, identity.deviceId, identity.requestId, kScopeItemArchive);
    if (claim.Found) {
        return claim.Value;
    }
    auto item = repository::archiveItem(tx, businessId, itemId);
    if (!item) {
        throw Error(kStockItemNotFound);
    }
    // Takes out the item's ledger entries in the same transaction, so the archived item and its
    // expenses disappear together.
    repository::deleteItemLedger(tx, businessId, item->id);
    idempotency::completeInTx(tx, claim.claim, kEntityItem, item->id, *item);
    // The route leads to the stock list instead of the item, which has just been archived.
    events::CreateInTx(tx, itemEvent(businessId, userId, "stock.deleted", "Stock item deleted",
                                     item->name + " was deleted from stock.", "stock", *item));
    commitTx(tx, "commit archive stock item");
    return std::move(*item);
}

// ---- restocks -------------------------------------------------------------------

StockItem Service::restockItem(std::string_view businessId, std::string_view userId, std::string_view itemId,
                               RestockRequest r) {
    trimIdentity(r.identity);
    r.notes = text::trimmed(r.notes);
    trimSerials(r.serials);

    requireItemId(itemId);
    // Judged as stored, at three decimals: 0.0004 is no quantity at all.
    if (!(r.quantity > 0) || amounts::toMillis(r.quantity) <= 0) {
        // Written as a negated comparison so that NaN is refused too; a plain "<= 0" would be
        // false for it.
        refuse("quantity must be greater than zero");
    }
    checkPrices(r.costPrice, r.sellingPrice);
    checkQuantities(r.quantity, r.costPrice, r.sellingPrice);
    refuseTooManySerials(r.serials, "restock");
    refuseRepeatedSerials(r.serials);

    db::Tx tx = beginTx(*m_pool, "begin restock item");
    auto claim =
        idempotency::Begin<StockItem>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeItemRestock);
    if (claim.Found) {
        return claim.Value;
    }
    // Every serial writer must keep this order. One holding the item row while waiting for the
    // serial lock could deadlock with another that holds the lock and waits for the row.
    lockSerials(tx, businessId, r.serials);
    // Adds to the quantity but hands over the prices to replace the old ones: 3 units at cost 10,
    // restocked with 2 at 11, become 5 units at 11.
    auto item = repository::addStock(tx, businessId, itemId, r.quantity, r.costPrice, r.sellingPrice);
    if (!item) {
        throw Error(kStockItemNotFound);
    }
    // Placed before the new movement is inserted, whose own serials could otherwise be found as
    // clashes. A refusal here also drops the stock just added, since nothing has been committed.
    refuseSerialsInStock(tx, businessId, r.serials);
    std::string movementId = repository::insertMovement(
        tx, businessId,
        {item->id, std::string(userId), kMovementRestock, r.quantity, r.costPrice, r.sellingPrice, r.serials, r.notes});
    ledger::ReplaceSourceEntries(
        tx, businessId, kLedgerSource, movementId,
        stockExpense("Stock restock", item->name, movementId, r.quantity, r.costPrice, r.notes));
    idempotency::completeInTx(tx, claim.claim, kEntityItem, item->id, withoutImage(*item));
    events::Event e = itemEvent(businessId, userId, "stock.restocked", "Stock restocked",
                                fmt::format("{} was restocked by {} units.", item->name, formatQuantity(r.quantity)),
                                itemRoute(*item), *item);
    // Sent as a number, while the event's text carries the shortened form.
    e.Payload["quantity"] = r.quantity;
    e.Payload["movement_id"] = movementId;
    events::CreateInTx(tx, e);
    commitTx(tx, "commit restock item");
    return std::move(*item);
}

StockMovement Service::updateRestockMovement(std::string_view businessId, std::string_view itemId,
                                             std::string_view movementId, UpdateRestockRequest r) {
    trimIdentity(r.identity);
    r.notes = text::trimmed(r.notes);
    trimSerials(r.serials);

    requireMovementIds(itemId, movementId);
    // Judged as stored, at three decimals: 0.0004 is no quantity at all.
    if (!(r.quantity > 0) || amounts::toMillis(r.quantity) <= 0) {
        refuse("quantity must be greater than zero");
    }
    checkPrices(r.costPrice, r.sellingPrice);
    checkQuantities(r.quantity, r.costPrice, r.sellingPrice);
    refuseTooManySerials(r.serials, "restock");
    refuseRepeatedSerials(r.serials);

    db::Tx tx = beginTx(*m_pool, "begin update restock movement");
    auto claim = idempotency::Begin<StockMovement>(tx, businessId, r.identity.deviceId, r.identity.requestId,
                                                   kScopeRestockUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    // The movement stays locked until the commit, so a concurrent edit or
    // deletion of it computes its difference from this one's result.
    auto locked = repository::lockRestockForEdit(tx, businessId, itemId, movementId);
    // The locked row supplies the old quantity for the difference and the item name for the ledger
    // text.
    if (!locked) {
        throw Error(kStockMovementNotFound);
    }
    // Comes after the movement's lock but still ahead of the item row, which applyRestockEdit
    // changes.
    lockSerials(tx, businessId, r.serials);
    // Also refused when the item is archived or would fall below zero.
    if (!repository::applyRestockEdit(tx, businessId, itemId, locked->quantityExact, r)) {
        // The stock moves by new minus old: a restock edited from 5 to 2 takes 3 away, which is
        // refused if 1 unit is left. Callers see that refusal as a missing item.
        throw Error(kStockItemNotFound);
    }
    // The movement being edited is left out, so keeping its own serials is no clash.
    refuseSerialsInStock(tx, businessId, r.serials, movementId);
    auto movement = repository::updateRestockMovement(tx, businessId, itemId, movementId, r);
    if (!movement) {
        throw Error(kStockMovementNotFound);
    }
    // Uses the same movement id as the original restock, so the edited cost takes the place of the
    // old expense instead of adding to it.
    ledger::ReplaceSourceEntries(
        tx, businessId, kLedgerSource, movement->id,
        stockExpense("Stock restock", locked->itemName, movement->id, r.quantity, r.costPrice, r.notes));
    // The stored and returned answer is the movement, not the item. Editing or deleting a restock
    // creates no event.
    idempotency::completeInTx(tx, claim.claim, kEntityMovement, movement->id, *movement);
    commitTx(tx, "commit update restock movement");
    return std::move(*movement);
}

StockMovement Service::deleteRestockMovement(std::string_view businessId, std::string_view itemId,
                                             std::string_view movementId, WriteIdentity identity) {
    trimIdentity(identity);
    requireMovementIds(itemId, movementId);

    db::Tx tx = beginTx(*m_pool, "begin delete restock movement");
    auto claim =
        idempotency::Begin<StockMovement>(tx, businessId, identity.deviceId, identity.requestId, kScopeRestockDelete);
    if (claim.Found) {
        return claim.Value;
    }
    // Reads the full movement along with the lock, because the ledger call and the answer need it
    // after the row is gone.
    auto locked = repository::lockRestockForDelete(tx, businessId, itemId, movementId);
    if (!locked) {
        throw Error(kStockMovementNotFound);
    }
    // Refused when the item is archived or has sold below what the restock added.
    if (!repository::takeBackRestock(tx, businessId, itemId, locked->quantityExact)) {
        // For example, a restock of 5 cannot be taken back when 3 units remain. This too is
        // reported as a missing item, and the restock stays.
        throw Error(kStockItemNotFound);
    }
    // Follows the stock change, so a restock that cannot be taken back is never deleted.
    if (!repository::deleteRestockMovement(tx, businessId, itemId, movementId)) {
        throw Error(kStockMovementNotFound);
    }
    ledger::DeleteSourceEntries(tx, businessId, kLedgerSource, locked->movement.id);
    idempotency::completeInTx(tx, claim.claim, kEntityMovement, locked->movement.id, locked->movement);
    commitTx(tx, "commit delete restock movement");
    // Returns the movement as it stood before deletion.
    return std::move(locked->movement);
}

// Writes the shortest digits that read back as the same double, since no precision is given. The
// scientific form is made first to learn the exponent, which then decides the layout: 2.5 gives
// "2.5e+00", exponent 0, and is rewritten as "2.5".
std::string formatQuantity(double quantity) {
    char buf[64];
    auto sci = std::to_chars(buf, buf + sizeof buf, quantity, std::chars_format::scientific);
    std::string_view scientific(buf, sci.ptr - buf);
    std::string_view exponentText = scientific.substr(scientific.find('e') + 1);
    // std::from_chars does not accept a leading plus; left in, "+06" would fail to parse and the
    // exponent would stay 0.
    if (!exponentText.empty() && exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // Plain form covers exponents -4 to 5: 999999 has exponent 5 and stays plain, while 1234567
    // has 6 and becomes "1.234567e+06".
    if (quantity != 0 && (exponent < -4 || exponent >= 6)) {
        return std::string(scientific);
    }
    // Reuses the buffer, so the views of the scientific text must not be read after this call.
    auto fixed = std::to_chars(buf, buf + sizeof buf, quantity, std::chars_format::fixed);
    return std::string(buf, fixed.ptr - buf);
}

} // namespace veltmark::stock
