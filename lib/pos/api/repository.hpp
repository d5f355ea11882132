#pragma once

// The SQL layer of the sales module. Reads run on the pool or, for the answer
// of a write, on the writer's transaction; writes run on the caller's
// transaction. Every statement is confined to the business it is given, and a
// failure is wrapped with the words of its step ("insert sale: ..."); an id
// that is not a uuid fails in the database like any other statement.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/pos/api/amounts.hpp"
#include "lib/pos/api/models.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltmark::pos::repository {

/// Fills a sale from the twenty sale columns starting at `first`.
Sale readSale(const db::Row& row, int first = 0);
SaleItem readSaleItem(const db::Row& row);
SalePayment readSalePayment(const db::Row& row);

// ---- reads --------------------------------------------------------------------

/// Writes the business's 250 newest sales into the answer as their rows
/// come, newest first, without lines or payments.
void listSales(db::Pool& pool, std::string_view businessId, lists::ListAnswer& out);
/// The sale with its lines and payments, read in one exchange; nothing when
/// the business has no such sale.
std::optional<Sale> findSale(db::Pool& pool, std::string_view businessId, std::string_view saleId);
/// The same, but a sale with more lines than one write may carry comes
/// without them (see `SaleRead`).
std::optional<SaleRead> readSale(db::Pool& pool, std::string_view businessId, std::string_view saleId);
/// Writes the sale's lines into the answer as their rows come, in their
/// order; gives the sum of their quantities (the sale's item count).
double writeSaleLines(db::Pool& pool, std::string_view businessId, std::string_view saleId,
                      lists::ListAnswer& out);
/// The same inside the writer's transaction, seeing its uncommitted changes.
std::optional<Sale> findSaleTx(db::Tx& tx, std::string_view businessId, std::string_view saleId);

// ---- creation -----------------------------------------------------------------

/// Whether `customerId` names a customer of the business. Fails with "insert
/// sale: ..." for an id that is no uuid at all, as the sale's insert would.
bool customerExists(db::Tx& tx, std::string_view businessId, std::string_view customerId);

/// The locked row of one sold item.
struct LockedStockItem {
    std::string id;
    std::string name;
    std::string trackingType;
    double quantity = 0;
    double lowStockThreshold = 0;
};

struct LockedStock {
    std::map<std::string, LockedStockItem> items;
    timefmt::TimePoint transactionTime{}; // the time every row of the sale is stamped with
};

/// The statement that locks the business's active items among `itemIds`
/// (canonical uuid texts) in ascending id; items missing from its answer do
/// not exist for the sale.
db::Statement lockSaleStockItems(std::string_view businessId, const std::vector<std::string>& itemIds);

/// The items the lock found, from its outcome; its failure throws as "lock
/// stock items: ...".
LockedStock readLockedStock(const db::Outcome& locked);

using ItemSerial = std::pair<std::string, std::string>; // (item id, serial)

/// Which of the (item, serial) pairs are in stock.
std::set<ItemSerial> availableSerials(db::Tx& tx, std::string_view businessId, const std::vector<ItemSerial>& wanted);

/// One line as it is written.
struct NewSaleLine {
    std::string stockItemId;
    std::string itemName; // the locked item's own name
    double quantity = 0;
    double unitPrice = 0;
    std::vector<std::string> serials;
};

/// What a new sale's ledger rows say about it.
struct SaleLedgerFacts {
    std::string date; // "YYYY-MM-DD", the local date of the sale's time
    std::string counterparty;
    /// Per payment, in the same order, what the business keeps of it in
    /// cents (`amounts::keptCents`); the change handed back is not income.
    std::vector<std::int64_t> keptCents;
};

/// In one batch: the sale with the business's next receipt number (locking
/// the business's settings row until the transaction ends), then per line the
/// stock taken, its "sale" movement and the sale line, then per payment its
/// row and, when the business keeps some of it, its income row in the ledger
/// for the amount kept.
/// The sale's customer id is empty unless the request's names a customer of
/// the business.
Sale insertSaleWithLines(db::Tx& tx, std::string_view businessId, std::string_view userId, std::string_view saleId,
                         const CreateSaleRequest& request, const SaleAmounts& amounts,
                         const std::vector<NewSaleLine>& lines, const std::vector<CreateSalePayment>& payments,
                         const SaleLedgerFacts& ledger);

// ---- edits, payments and status ---------------------------------------------------

struct LockedSale {
    std::string id; // canonical text
    double subtotal = 0;
    double total = 0;
    std::string receiptNumber;
    std::string customerName;
};

/// Locks the sale row until the transaction ends (subtotal and receipt
/// number); nothing when the business has no such sale.
std::optional<LockedSale> lockSaleForUpdate(db::Tx& tx, std::string_view businessId, std::string_view saleId);
/// Sets customer, discount, tax and the derived amounts; gives the customer id
/// as stored.
std::string updateSale(db::Tx& tx, std::string_view businessId, std::string_view saleId,
                       const UpdateSaleRequest& request, const SaleAmounts& amounts, double amountPaid);
void deleteSalePayments(db::Tx& tx, std::string_view businessId, std::string_view saleId);
/// The payments in order, each taken at its own time (now when absent).
std::vector<SalePayment> insertSalePayments(db::Tx& tx, std::string_view businessId, std::string_view saleId,
                                            const std::vector<UpdateSalePayment>& payments,
                                            timefmt::TimePoint now);

/// Locks the sale row (total, receipt number, customer name).
std::optional<LockedSale> lockSaleForPayment(db::Tx& tx, std::string_view businessId, std::string_view saleId);
SalePayment appendSalePayment(db::Tx& tx, std::string_view businessId, std::string_view saleId,
                              const RecordSalePaymentRequest& request);
double sumSalePayments(db::Tx& tx, std::string_view businessId, std::string_view saleId);
void updateSalePaymentTotals(db::Tx& tx, std::string_view businessId, std::string_view saleId, double amountPaid,
                             double change, std::string_view paymentStatus);

/// False when the business has no such sale.
bool updateSaleStatus(db::Pool& pool, std::string_view businessId, std::string_view saleId,
                      std::string_view status);

// ---- deletion -----------------------------------------------------------------

/// Locks the sale row and gives its id as canonical text; nothing when the
/// business has no such sale.
std::optional<std::string> lockSaleForDelete(db::Tx& tx, std::string_view businessId, std::string_view saleId);
/// Gives each line's quantity back to its stock item, with a "sale_delete"
/// movement; lines whose item is gone are skipped. Stock that would grow past
/// its column is refused ("invalid sale input").
void restoreSaleStock(db::Tx& tx, std::string_view businessId, std::string_view userId, std::string_view saleId);
/// False when there was no row to delete.
bool deleteSale(db::Tx& tx, std::string_view businessId, std::string_view saleId);

// ---- storefront orders ------------------------------------------------------------

/// Whether the business may sell beyond its stock (no settings row: no). The
/// settings row is not locked here: the order's numbered insert takes it,
/// after the stock rows.
bool allowsOutOfStock(db::Tx& tx, std::string_view businessId);
/// A customer of the business with exactly that phone who is not archived.
std::optional<std::string> findCustomerByPhone(db::Tx& tx, std::string_view businessId, std::string_view phone);
std::string insertOrderCustomer(db::Tx& tx, std::string_view businessId, std::string_view name,
                                std::string_view phone, std::string_view email, std::string_view address);

struct LockedProduct {
    std::string id;
    std::string itemCode;
    std::string name;
    double sellingPrice = 0;
    double quantity = 0;
};

/// Locks the active items of the business whose id (canonical text) or code
/// is among `productIds`, in ascending id.
std::vector<LockedProduct> lockOrderItems(db::Tx& tx, std::string_view businessId,
                                          const std::vector<std::string>& productIds);

struct NewOrder {
    std::string customerId;
    std::string customerName;
    std::string customerPhone;
    double subtotal = 0;
    double amountPaid = 0;
    std::string paymentStatus;
    std::string notes;
    std::string shippingAddress;
};

struct InsertedOrder {
    std::string id;
    std::string receiptNumber;
    timefmt::TimePoint createdAt{};
};

/// Inserts the order's sale with the business's next receipt number.
InsertedOrder insertOrder(db::Tx& tx, std::string_view businessId, const NewOrder& order);

struct OrderPayment {
    std::string method;
    double amount = 0;
    std::string reference;
};

/// In one batch: per line its sale line, the stock taken and its
/// "online_sale" movement; then the payment, when there is one.
void writeOrderLines(db::Tx& tx, std::string_view businessId, const InsertedOrder& order,
                     const std::vector<StorefrontOrderItemResponse>& lines, const std::optional<OrderPayment>& payment);

/// An order of the storefront channel by its id or receipt number.
std::optional<StorefrontOrderResponse> findStorefrontOrder(db::Pool& pool, std::string_view businessId,
                                                           std::string_view identifier);

} // namespace veltmark::pos::repository
