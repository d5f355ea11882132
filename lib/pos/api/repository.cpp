/*
 * Runs the SQL of the sales module and turns the rows into its records. Functions that take a pool
 * stand on their own; those that take a transaction are pieces of a larger write, where the caller
 * sets the order, locks and checks before writing, and ends the transaction. Statements that
 * belong together travel as one batch and their results are found by position, so a batch and the
 * indexes that read it must change together. Columns are read by number as well, which ties the
 * readers and field tables to the column order of the queries. A missing sale or order comes back
 * as an empty optional or false, not as an exception.
 */
#include "lib/pos/api/repository.hpp"

#include "lib/core/support/limits.hpp"
#include "lib/pos/api/sql.hpp"
#include "lib/pos/api/step.hpp"

#include <fmt/format.h>

namespace veltmark::pos::repository {

namespace {

/// The sale's item count and its payments' methods in the order taken.
void fillAggregates(Sale& sale) {
    // The count is the sum of the quantities, not the number of lines: 2 and 1.5 give 3.5.
    // Resetting it first keeps a second call from adding to the old value.
    sale.itemCount = 0;
    for (const auto& item : sale.items) {
        sale.itemCount += item.quantity;
    }
    sale.paymentMethod.clear();
    // Repeated methods stay: payments in Cash, Card and Cash give "Cash, Card, Cash". The list
    // query reports distinct methods instead, so the two texts can differ for one sale.
    for (const auto& payment : sale.payments) {
        if (!sale.paymentMethod.empty()) {
            sale.paymentMethod += ", ";
        }
        sale.paymentMethod += payment.method;
    }
}

/// Builds the sale from the three results of a sale read.
std::optional<Sale> assembleSale(const std::vector<db::Result>& results, std::string_view words) {
    // No sale row means no such sale in this business; the line and payment results are then not
    // looked at.
    if (results[0].empty()) {
        return std::nullopt;
    }
    return step(words, [&] {
        Sale sale = readSale(results[0][0]);
        for (const db::Row row : results[1]) {
            sale.items.push_back(readSaleItem(row));
        }
        for (const db::Row row : results[2]) {
            sale.payments.push_back(readSalePayment(row));
        }
        // Has to come after both loops, as it works from the filled vectors. If the line result
        // was emptied beforehand, the item count comes out as 0.
        fillAggregates(sale);
        return sale;
    });
}

// The order is a contract: assembleSale takes the sale from result 0, the lines from 1 and the
// payments from 2, and the bounded read replaces the statement at 1. The three share the same
// parameters, the sale first and then the business.
std::vector<db::Statement> saleReads(std::string_view businessId, std::string_view saleId) {
    return {{sql::kGetSale, {saleId, businessId}},
            {sql::kListSaleItems, {saleId, businessId}},
            {sql::kListSalePayments, {saleId, businessId}}};
}

using lists::Kind;

/// A list row (the sale's uuid, its twenty columns, the item count and the
/// payment methods) as `toJson(const Sale&)` writes the sale.
constexpr lists::Field kListFields[] = {
    {"id", 1},
    {"business_id", 2, Kind::TextUnlessEmpty},
    {"customer_id", 3},
    {"customer_name", 4},
    {"customer_phone", 5},
    {"receipt_number", 6},
    {"subtotal", 7, Kind::Number},
    {"discount_amount", 8, Kind::Number},
    {"tax_amount", 9, Kind::Number},
    {"prices_include_tax", 10, Kind::Boolean},
    {"total_amount", 11, Kind::Number},
    {"amount_paid", 12, Kind::Number},
    {"change_due", 13, Kind::Number},
    {"payment_status", 14},
    {"status", 15},
    {"channel", 16},
    {"notes", 17},
    {"shipping_address", 18},
    {"item_count", 21, Kind::Number},
    {"payment_method", 22},
    {"items", -1, Kind::EmptyList},
    {"payments", -1, Kind::EmptyList},
    {"created_at", 19, Kind::Time},
    {"updated_at", 20, Kind::Time},
};

/// The list's order, unique to a row: the newest first.
constexpr lists::Key kListKeys[] = {
    {"r.created_at", 19},
    {"r.sale_uuid", 0},
};

/// A line row (`VELTMARK_SALE_ITEM_COLUMNS`) as `toJson(const SaleItem&)`
/// writes the line.
constexpr lists::Field kLineFields[] = {
    {"id", 0},
    {"stock_item_id", 1},
    {"item_name", 2},
    {"quantity", 3, Kind::Number},
    {"unit_price", 4, Kind::Number},
    {"line_total", 5, Kind::Number},
    {"serials", 6, Kind::TextArray},
};

} // namespace

// Reads twenty columns in a row, beginning at `first`, which lets a query put other columns in
// front. Items, payments, item count and payment method keep their defaults; they do not come from
// the sale's row. A new column has to be added to the queries, here and, with its own numbering,
// in kListFields.
Sale readSale(const db::Row& row, int first) {
    Sale s;
    s.id = row.get<std::string>(first + 0);
    s.businessId = row.get<std::string>(first + 1);
    s.customerId = row.get<std::string>(first + 2);
    s.customerName = row.get<std::string>(first + 3);
    s.customerPhone = row.get<std::string>(first + 4);
    s.receiptNumber = row.get<std::string>(first + 5);
    s.subtotal = row.get<double>(first + 6);
    s.discountAmount = row.get<double>(first + 7);
    s.taxAmount = row.get<double>(first + 8);
    s.pricesIncludeTax = row.get<bool>(first + 9);
    s.totalAmount = row.get<double>(first + 10);
    s.amountPaid = row.get<double>(first + 11);
    s.changeDue = row.get<double>(first + 12);
    s.paymentStatus = row.get<std::string>(first + 13);
    s.status = row.get<std::string>(first + 14);
    s.channel = row.get<std::string>(first + 15);
    s.notes = row.get<std::string>(first + 16);
    s.shippingAddress = row.get<std::string>(first + 17);
    s.createdAt = row.get<timefmt::TimePoint>(first + 18);
    s.updatedAt = row.get<timefmt::TimePoint>(first + 19);
    return s;
}

// Uses the same seven columns as kLineFields. Short sales are read here and long ones are written
// through that table, so a column moved in one place but not in the other would make the two
// answers differ.
SaleItem readSaleItem(const db::Row& row) {
    SaleItem item;
    item.id = row.get<std::string>(0);
    item.stockItemId = row.get<std::string>(1);
    item.itemName = row.get<std::string>(2);
    item.quantity = row.get<double>(3);
    item.unitPrice = row.get<double>(4);
    item.lineTotal = row.get<double>(5);
    item.serials = row.get<std::vector<std::string>>(6);
    return item;
}

// Serves plain reads as well as inserts that return the new row, so these statements must yield
// the same five columns in this order.
SalePayment readSalePayment(const db::Row& row) {
    SalePayment p;
    p.id = row.get<std::string>(0);
    p.method = row.get<std::string>(1);
    p.amount = row.get<double>(2);
    p.reference = row.get<std::string>(3);
    p.createdAt = row.get<timefmt::TimePoint>(4);
    return p;
}

// ---- reads --------------------------------------------------------------------

void listSales(db::Pool& pool, std::string_view businessId, lists::ListAnswer& out) {
    // No Sale objects are built here: the rows go to the answer through kListFields, with
    // kListKeys naming the columns that order them.
    step("list sales",
         [&] { out.rows(pool, sql::kListSales, {businessId}, kListKeys, kListFields); });
}

std::optional<Sale> findSale(db::Pool& pool, std::string_view businessId, std::string_view saleId) {
    // The row, its lines and its payments go out together and come back in
    // one exchange with the database.
    std::vector<db::Result> results = step("get sale", [&] {
        // The connection is local to this lambda, so it is released before the rows are turned
        // into a sale.
        db::Conn conn = pool.acquire();
        return conn.batch(saleReads(businessId, saleId));
    });
    return assembleSale(results, "scan sale");
}

// Unlike findSale, limits how many lines are held in memory. The bounded query returns at most
// 1001 rows, and the extra row is enough to show that the sale is too long without fetching the
// rest.
std::optional<SaleRead> readSale(db::Pool& pool, std::string_view businessId, std::string_view saleId) {
    // The query depends on this limit, so changing the limit stops the build here until the query
    // has been brought into line.
    static_assert(limits::kMaxLines == 1000, "kListSaleItemsBounded reads one line more than a write may carry");
    std::vector<db::Statement> reads = saleReads(businessId, saleId);
    // Replaces the SQL text and keeps the parameters, so the bounded query has to take the sale
    // and the business in the same order as the one it replaces.
    reads[1].sql = sql::kListSaleItemsBounded;
    std::vector<db::Result> results = step("get sale", [&] {
        db::Conn conn = pool.acquire();
        return conn.batch(std::move(reads));
    });
    // 1000 rows are the complete sale, 1001 mean there are more. An unknown sale also comes this
    // way with no rows, and assembleSale answers it with an empty optional.
    if (results[1].size() <= limits::kMaxLines) {
        std::optional<Sale> sale = assembleSale(results, "scan sale");
        return sale ? std::optional<SaleRead>(SaleRead{std::move(*sale), true}) : std::nullopt;
    }
    // Too long to hold: the sale and its payments now, the lines later as
    // they are written.
    results[1] = db::Result();
    // With the lines dropped, the item count of this sale is 0. The true value is what
    // writeSaleLines returns once the lines have been written.
    std::optional<Sale> sale = assembleSale(results, "scan sale");
    return sale ? std::optional<SaleRead>(SaleRead{std::move(*sale), false}) : std::nullopt;
}

// Counterpart of a SaleRead with `linesRead` false: passes each line to the answer as it arrives
// and sums the quantities on the way, as fillAggregates does for a sale held in memory. The sum is
// known only after the last line, so a caller that streams the answer has to write the item count
// after the lines.
double writeSaleLines(db::Pool& pool, std::string_view businessId, std::string_view saleId,
                      lists::ListAnswer& out) {
    double count = 0;
    step("list sale lines", [&] {
        pool.each(sql::kListSaleItems, {saleId, businessId}, [&](const db::Row& row) {
            out.add(row, kLineFields);
            // Column 3 is the quantity, the same number kLineFields gives it.
            count += row.get<double>(3);
        });
    });
    return count;
}

// Makes the same reads as findSale, but inside the open transaction, so it sees changes made there
// that are not committed yet.
std::optional<Sale> findSaleTx(db::Tx& tx, std::string_view businessId, std::string_view saleId) {
    std::vector<db::Result> results =
        step("get sale in transaction", [&] { return tx.batch(saleReads(businessId, saleId)); });
    return assembleSale(results, "scan sale in transaction");
}

// ---- creation -----------------------------------------------------------------

bool customerExists(db::Tx& tx, std::string_view businessId, std::string_view customerId) {
    // The check runs under the words of the sale's insert, so a failure here is reported as part
    // of that step.
    return step("insert sale",
                [&] { return tx.one(sql::kCustomerExists, {businessId, customerId})[0].get<bool>(0); });
}

// Only builds the statement. The caller runs it, possibly next to others, and passes the outcome
// to readLockedStock.
db::Statement lockSaleStockItems(std::string_view businessId, const std::vector<std::string>& itemIds) {
    return {sql::kLockSaleStockItems, {businessId, itemIds}};
}

LockedStock readLockedStock(const db::Outcome& outcome) {
    // The outcome carries its error as a value. Throwing it inside the step gives it the same
    // treatment as an error from a statement run there directly.
    if (outcome.error) {
        step("lock stock items", [&] { throw *outcome.error; });
    }
    LockedStock locked;
    for (const db::Row row : outcome.result) {
        LockedStockItem item = step("scan locked stock item", [&] {
            // Each row brings the transaction's time, so it is set again for each one. If no row
            // was found, it is not set here at all.
            locked.transactionTime = row.get<timefmt::TimePoint>(5);
            return LockedStockItem{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                                   row.get<double>(3), row.get<double>(4)};
        });
        // emplace receives references, and the map's pair builds its key before its value, so the
        // id is copied before the item is moved from. Items that were not found are simply absent
        // from the map; the caller has to notice that.
        locked.items.emplace(item.id, std::move(item));
    }
    return locked;
}

// Returns those of the wanted pairs that the query finds available. A wanted pair missing from the
// set is one the sale cannot have, and judging that is left to the caller.
std::set<ItemSerial> availableSerials(db::Tx& tx, std::string_view businessId, const std::vector<ItemSerial>& wanted) {
    std::set<ItemSerial> available;
    if (wanted.empty()) {
        return available;
    }
    // Two parallel arrays carry the pairs: (A, S1), (A, S2), (B, S1) become A, A, B and S1, S2,
    // S1. Both must grow together, or serials would be matched with the wrong item.
    std::vector<std::string> items;
    std::vector<std::string> serials;
    for (const auto& [item, serial] : wanted) {
        items.push_back(item);
        serials.push_back(serial);
    }
    db::Result rows = step("check selected serials for sale",
                           [&] { return tx.exec(sql::kAvailableSerials, {businessId, items, serials}); });
    for (const db::Row row : rows) {
        available.insert(step("scan selected serial for sale", [&] {
            return ItemSerial{row.get<std::string>(0), row.get<std::string>(1)};
        }));
    }
    return available;
}

// Writes the whole sale in one batch. This works because the caller supplies the sale's id, so
// lines and payments can refer to it without waiting for the insert to answer. The layout is one
// statement for the sale, three for each line and one for each payment; the reading part below
// counts on it.
Sale insertSaleWithLines(db::Tx& tx, std::string_view businessId, std::string_view userId, std::string_view saleId,
                         const CreateSaleRequest& r, const SaleAmounts& a, const std::vector<NewSaleLine>& lines,
                         const std::vector<CreateSalePayment>& payments, const SaleLedgerFacts& ledger) {
    std::vector<db::Statement> batch;
    // Two lines and one payment make 1 + 2 * 3 + 1 = 8 statements.
    batch.reserve(1 + lines.size() * 3 + payments.size());
    batch.push_back({sql::kInsertSale,
                     {businessId, r.customerId, r.customerName, r.customerPhone, a.subtotal, r.discountAmount,
                      r.taxAmount, r.pricesIncludeTax, a.total, r.amountPaid, a.change, a.paymentStatus, userId,
                      saleId}});
    const std::string movementNotes = fmt::format("POS sale {}", saleId);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const NewSaleLine& line = lines[i];
        // The item insert must stay the third statement of each line, since its result is looked
        // up at that offset. A further statement per line means changing the factor 3 in the
        // reserve and in both result lookups.
        batch.push_back({sql::kDeductStock, {line.stockItemId, businessId, line.quantity}});
        batch.push_back({sql::kInsertSaleMovement,
                         {businessId, line.stockItemId, userId, line.quantity, line.unitPrice, line.serials,
                          movementNotes}});
        // The line total is computed here from quantity and price, so 1.5 at 100 is stored as 150.
        // The index becomes the position, which keeps the order of the cart.
        batch.push_back({sql::kInsertSaleItem,
                         {businessId, saleId, line.stockItemId, line.itemName, line.quantity, line.unitPrice,
                          line.quantity * line.unitPrice, line.serials, static_cast<int>(i)}});
    }
    for (std::size_t i = 0; i < payments.size(); ++i) {
        const CreateSalePayment& p = payments[i];
        const auto position = static_cast<int>(i);
        // A payment books income only for what the business keeps of it.
        const std::int64_t kept = i < ledger.keptCents.size() ? ledger.keptCents[i] : 0;
        // The payment is stored with its full amount in both branches, while the ledger gets the
        // kept part. A payment without an entry in keptCents counts as nothing kept and books no
        // income. Each branch adds exactly one statement, so the result positions do not depend on
        // the choice.
        if (kept > 0) {
            batch.push_back({sql::kInsertSalePaymentWithLedger,
                             {businessId, saleId, p.method, p.amount, p.reference, position, ledger.date,
                              ledger.counterparty, fromCents(kept)}});
        } else {
            batch.push_back({sql::kInsertSalePayment, {businessId, saleId, p.method, p.amount, p.reference, position}});
        }
    }

    std::vector<db::Result> results = step("write sale", [&] { return tx.batch(batch); });
    // Reads the row returned by the sale's insert, so the answer shows the values as stored,
    // including those the database filled in.
    Sale sale = step("insert sale", [&] { return readSale(results[0][0]); });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line's item is result 3, the second's is result 6: one for the sale, three for
        // each earlier line, then past the stock update and the movement.
        sale.items.push_back(step("scan sale item", [&] { return readSaleItem(results[1 + i * 3 + 2][0]); }));
    }
    for (std::size_t i = 0; i < payments.size(); ++i) {
        // Payments follow the last line. With two lines the first payment is result 7.
        sale.payments.push_back(
            step("scan sale payment", [&] { return readSalePayment(results[1 + lines.size() * 3 + i][0]); }));
    }
    // Lines and payments are filled in, but item count and payment method are still at their
    // defaults, because fillAggregates runs only in assembleSale.
    return sale;
}

// ---- edits, payments and status ---------------------------------------------------

std::optional<LockedSale> lockSaleForUpdate(db::Tx& tx, std::string_view businessId, std::string_view saleId) {
    // Fills the id, subtotal and receipt number. The subtotal is enough for an edit, as the lines
    // do not change; total and customer name are not set here, so they must not be read from this
    // result.
    return step("lock sale for update", [&]() -> std::optional<LockedSale> {
        db::Result rows = tx.exec(sql::kLockSaleForUpdate, {saleId, businessId});
        if (rows.empty()) {
            return std::nullopt;
        }
        LockedSale locked;
        locked.id = rows[0].get<std::string>(0);
        locked.subtotal = rows[0].get<double>(1);
        locked.receiptNumber = rows[0].get<std::string>(2);
        return locked;
    });
}

// The paid amount is a separate argument because the request has no such field, only its list of
// payments. Total, change and payment status come ready from the caller; nothing is computed here.
// The sale should already be locked, since the statement is expected to return its row.
std::string updateSale(db::Tx& tx, std::string_view businessId, std::string_view saleId, const UpdateSaleRequest& r,
                       const SaleAmounts& a, double amountPaid) {
    return step("update sale", [&] {
        db::Result rows = tx.one(sql::kUpdateSale, {saleId, businessId, r.customerId, r.customerName, r.customerPhone,
                                                    r.discountAmount, r.taxAmount, r.pricesIncludeTax, a.total,
                                                    amountPaid, a.change, a.paymentStatus});
        return rows[0].get<std::string>(0);
    });
}

// First half of replacing the payments. It has to run before insertSalePayments, or it would
// remove the new rows along with the old ones.
void deleteSalePayments(db::Tx& tx, std::string_view businessId, std::string_view saleId) {
    step("replace sale payments", [&] { tx.exec(sql::kDeleteSalePayments, {saleId, businessId}); });
}

std::vector<SalePayment> insertSalePayments(db::Tx& tx, std::string_view businessId, std::string_view saleId,
                                            const std::vector<UpdateSalePayment>& payments, timefmt::TimePoint now) {
    std::vector<SalePayment> inserted;
    // An edit may leave a sale without payments; then no batch is sent.
    if (payments.empty()) {
        return inserted;
    }
    std::vector<db::Statement> batch;
    for (std::size_t i = 0; i < payments.size(); ++i) {
        const UpdateSalePayment& p = payments[i];
        // The index becomes the position, so the order of the request is kept. Payments without a
        // time share the one `now` passed in, so they do not drift apart within one edit.
        batch.push_back({sql::kInsertSalePaymentAt, {businessId, saleId, p.method, p.amount, p.reference,
                                                      static_cast<int>(i), p.createdAt.value_or(now)}});
    }
    std::vector<db::Result> results = step("insert sale payment", [&] { return tx.batch(batch); });
    // One statement was sent for each payment, so the results come in the order of the request,
    // each with the row just inserted.
    for (const db::Result& result : results) {
        inserted.push_back(step("insert sale payment", [&] { return readSalePayment(result[0]); }));
    }
    return inserted;
}

// The payment counterpart of lockSaleForUpdate. It fills the total, to compare the payments with,
// and the customer name, but not the subtotal.
std::optional<LockedSale> lockSaleForPayment(db::Tx& tx, std::string_view businessId, std::string_view saleId) {
    return step("lock sale for payment", [&]() -> std::optional<LockedSale> {
        db::Result rows = tx.exec(sql::kLockSaleForPayment, {saleId, businessId});
        if (rows.empty()) {
            return std::nullopt;
        }
        LockedSale locked;
        locked.id = rows[0].get<std::string>(0);
        locked.total = rows[0].get<double>(1);
        locked.receiptNumber = rows[0].get<std::string>(2);
        locked.customerName = rows[0].get<std::string>(3);
        return locked;
    });
}

// Adds to the existing payments instead of replacing them. Position and time are not passed, in
// contrast to insertSalePayments; they are left to the statement.
SalePayment appendSalePayment(db::Tx& tx, std::string_view businessId, std::string_view saleId,
                              const RecordSalePaymentRequest& r) {
    return step("insert sale payment", [&] {
        db::Result rows = tx.one(sql::kAppendSalePayment, {businessId, saleId, r.method, r.amount, r.reference});
        return readSalePayment(rows[0]);
    });
}

// Run after appendSalePayment in the same transaction, the sum includes the new payment.
double sumSalePayments(db::Tx& tx, std::string_view businessId, std::string_view saleId) {
    return step("sum sale payments",
                [&] { return tx.one(sql::kSumSalePayments, {businessId, saleId})[0].get<double>(0); });
}

// Stores figures the caller has worked out from the sum and the locked total. It does not report
// whether a row matched, so the sale must have been found and locked before.
void updateSalePaymentTotals(db::Tx& tx, std::string_view businessId, std::string_view saleId, double amountPaid,
                             double change, std::string_view paymentStatus) {
    step("update sale payment totals", [&] {
        tx.exec(sql::kUpdateSalePaymentTotals, {saleId, businessId, amountPaid, change, paymentStatus});
    });
}

// A single statement on the pool, with no lock or transaction around it. False means that no row
// matched, for instance because the sale belongs to another business.
bool updateSaleStatus(db::Pool& pool, std::string_view businessId, std::string_view saleId, std::string_view status) {
    return step("update sale status",
                [&] { return pool.exec(sql::kUpdateSaleStatus, {saleId, businessId, status}).affected() > 0; });
}

// ---- deletion -----------------------------------------------------------------

std::optional<std::string> lockSaleForDelete(db::Tx& tx, std::string_view businessId, std::string_view saleId) {
    return step("check sale", [&]() -> std::optional<std::string> {
        db::Result rows = tx.exec(sql::kLockSaleForDelete, {saleId, businessId});
        if (rows.empty()) {
            return std::nullopt;
        }
        return rows[0].get<std::string>(0);
    });
}

// Gives back what the sale took and records a movement for each line. It reads the sale's lines,
// so it has to run before deleteSale, after which they are gone.
void restoreSaleStock(db::Tx& tx, std::string_view businessId, std::string_view userId, std::string_view saleId) {
    db::Result rows = step("list sale items for delete",
                           [&] { return tx.exec(sql::kListSaleLinesForDelete, {saleId, businessId}); });
    const std::string notes = fmt::format("Deleted POS sale {}", saleId);
    std::vector<db::Statement> batch;
    for (const db::Row row : rows) {
        step("scan sale item for delete", [&] {
            std::string itemId = row.get<std::string>(0);
            if (itemId.empty()) {
                return; // the stock item is gone: nothing to give back
            }
            // The quantity stays text on its way from the line to the stock, so 1.500 goes back
            // exactly as stored and is not rounded through a double.
            std::string quantity = row.get<std::string>(1);
            batch.push_back({sql::kRestoreStock, {itemId, businessId, quantity}});
            batch.push_back({sql::kInsertSaleDeleteMovement,
                             {businessId, itemId, userId, quantity, row.get<std::string>(2),
                              row.get<std::vector<std::string>>(3), notes}});
        });
    }
    // Happens when the sale has no lines or when none of its stock items exists any more. The
    // deletion can still go ahead.
    if (batch.empty()) {
        return;
    }
    // Does not use `step`, because one database error has to be told apart from the others before
    // any wrapping.
    try {
        tx.batch(batch);
    } catch (const db::DbError& e) {
        // Stock given back past what its column holds is refused input, not
        // a failure.
        if (e.sqlState() == "22003") { // numeric value out of range
            // An exception thrown in this handler is not caught by the catch (...) below, which
            // covers only the try block, so a refusal leaves without the words "restore stock
            // item".
            refuse("stock quantity would be too large");
        }
        rethrowWrapped("restore stock item");
    } catch (...) {
        rethrowWrapped("restore stock item");
    }
}

// Comes last in a deletion, after the stock has been restored. False means there was no such sale
// to delete.
bool deleteSale(db::Tx& tx, std::string_view businessId, std::string_view saleId) {
    return step("delete sale", [&] { return tx.exec(sql::kDeleteSale, {saleId, businessId}).affected() > 0; });
}

// ---- storefront orders ------------------------------------------------------------

bool allowsOutOfStock(db::Tx& tx, std::string_view businessId) {
    return step("read business settings",
                [&] { return tx.one(sql::kAllowsOutOfStock, {businessId})[0].get<bool>(0); });
}

// Takes the first row, so if several customers share the phone number, the query's order decides
// which one the order gets.
std::optional<std::string> findCustomerByPhone(db::Tx& tx, std::string_view businessId, std::string_view phone) {
    return step("find customer", [&]() -> std::optional<std::string> {
        db::Result rows = tx.exec(sql::kFindCustomerByPhone, {businessId, phone});
        if (rows.empty()) {
            return std::nullopt;
        }
        return rows[0].get<std::string>(0);
    });
}

// Does not look for an existing customer, so findCustomerByPhone has to be asked first to avoid a
// second record for the same phone. Returns the new customer's id.
std::string insertOrderCustomer(db::Tx& tx, std::string_view businessId, std::string_view name,
                                std::string_view phone, std::string_view email, std::string_view address) {
    return step("create customer for storefront order", [&] {
        return tx.one(sql::kInsertOrderCustomer, {businessId, name, phone, email, address})[0].get<std::string>(0);
    });
}

// The result need not match the request in length or order: unknown ids yield no row. The caller
// has to match the products to the order's items by id or code.
std::vector<LockedProduct> lockOrderItems(db::Tx& tx, std::string_view businessId,
                                          const std::vector<std::string>& productIds) {
    // Ids go to the primary key only in the one text form that can equal a
    // stored id; every product id may also be a code.
    std::vector<std::string> ids;
    // For a request with one uuid and one item code, `ids` holds just the uuid while `productIds`
    // keeps both. The arrays are therefore not parallel, unlike those in availableSerials.
    for (const auto& productId : productIds) {
        if (isCanonicalUuid(productId)) {
            ids.push_back(productId);
        }
    }
    db::Result rows =
        step("lock stock items", [&] { return tx.exec(sql::kLockOrderItems, {businessId, ids, productIds}); });
    std::vector<LockedProduct> products;
    for (const db::Row row : rows) {
        products.push_back(step("scan stock item", [&] {
            return LockedProduct{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                                 row.get<double>(3), row.get<double>(4)};
        }));
    }
    return products;
}

// Here the database supplies the id, receipt number and time. The order must therefore be inserted
// on its own before writeOrderLines, which needs the first two, can build its batch.
InsertedOrder insertOrder(db::Tx& tx, std::string_view businessId, const NewOrder& o) {
    return step("insert storefront sale", [&] {
        db::Result rows = tx.one(sql::kInsertOrder, {businessId, o.customerId, o.customerName, o.customerPhone,
                                                     o.subtotal, o.amountPaid, o.paymentStatus, o.notes,
                                                     o.shippingAddress});
        return InsertedOrder{rows[0].get<std::string>(0), rows[0].get<std::string>(1),
                             rows[0].get<timefmt::TimePoint>(2)};
    });
}

// Writes lines, stock changes, movements and the optional payment in one batch. The product id of
// a line goes to the same stock statement as a till sale, so it must be the stock item's own id by
// now, not the item code a customer may have sent.
void writeOrderLines(db::Tx& tx, std::string_view businessId, const InsertedOrder& order,
                     const std::vector<StorefrontOrderItemResponse>& lines, const std::optional<OrderPayment>& payment) {
    std::vector<db::Statement> batch;
    const std::string notes = "Storefront Order " + order.receiptNumber;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const StorefrontOrderItemResponse& line = lines[i];
        batch.push_back({sql::kInsertOrderItem, {businessId, order.id, line.productId, line.itemName, line.quantity,
                                                 line.unitPrice, line.lineTotal, static_cast<int>(i)}});
        batch.push_back({sql::kDeductStock, {line.productId, businessId, line.quantity}});
        batch.push_back({sql::kInsertOnlineSaleMovement, {businessId, line.productId, line.quantity, line.unitPrice,
                                                          notes}});
    }
    // An order placed without a payment gets no payment row.
    if (payment) {
        batch.push_back({sql::kInsertOrderPayment,
                         {businessId, order.id, payment->method, payment->amount, payment->reference}});
    }
    // The results are not read, so the order of the statements within the batch is not tied to any
    // index here.
    step("write storefront order lines", [&] { tx.batch(batch); });
}

std::optional<StorefrontOrderResponse> findStorefrontOrder(db::Pool& pool, std::string_view businessId,
                                                           std::string_view identifier) {
    // Only a canonical uuid is passed as the id. Other text would make PostgreSQL fail on the
    // conversion to uuid instead of finding nothing, so it goes only as the plain text in the
    // third parameter.
    db::Param id = isCanonicalUuid(identifier) ? db::Param(identifier) : db::Param();
    db::Result rows = step("get storefront order",
                           [&] { return pool.exec(sql::kGetStorefrontOrder, {businessId, id, identifier}); });
    if (rows.empty()) {
        return std::nullopt;
    }
    StorefrontOrderResponse order = step("get storefront order", [&] {
        const db::Row row = rows[0];
        StorefrontOrderResponse o;
        o.id = row.get<std::string>(0);
        o.receiptNumber = row.get<std::string>(1);
        o.customerName = row.get<std::string>(2);
        o.customerPhone = row.get<std::string>(3);
        o.shippingAddress = row.get<std::string>(4);
        o.subtotal = row.get<double>(5);
        o.taxAmount = row.get<double>(6);
        o.totalAmount = row.get<double>(7);
        o.status = row.get<std::string>(8);
        o.paymentStatus = row.get<std::string>(9);
        o.createdAt = row.get<timefmt::TimePoint>(10);
        return o;
    });
    // Uses the id from the row found, since the identifier given may have been the other kind of
    // text. An order without lines keeps an empty list.
    db::Result items = step("get storefront order items",
                            [&] { return pool.exec(sql::kListOrderItems, {order.id, businessId}); });
    for (const db::Row row : items) {
        order.items.push_back(step("scan order item", [&] {
            return StorefrontOrderItemResponse{row.get<std::string>(0), row.get<std::string>(1), row.get<double>(2),
                                               row.get<double>(3), row.get<double>(4)};
        }));
    }
    return order;
}

} // namespace veltmark::pos::repository
