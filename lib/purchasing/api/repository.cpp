/*
 * Runs the purchasing statements and converts between database rows and the module's types. Rows
 * are read by column position, so the readers, the list's tables and the statements have to agree
 * on numbering. The two single-order reads share one set of statements and one assembler and
 * differ only in the connection they use. Writes go through the caller's transaction and are not
 * committed here. A new header is inserted before its lines and payments, which need its id, and a
 * receipt is written once each line has a stock item id.
 */
#include "lib/purchasing/api/repository.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/database/conditions.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/purchasing/api/sql.hpp"

namespace veltmark::purchasing::repository {

namespace {

using db::filterParam;

// The order's total is its lines and its delivery fee, in whole cents as the
// summary record has it; what is left is the total less what was paid.
std::int64_t orderTotalCents(const db::Row& row) {
    // Each amount becomes cents before the sum, so two doubles are never added: a subtotal of
    // 10.10 and a fee of 2.05 give 1010 + 205 = 1215. The list's computed fields call this too,
    // which keeps them equal to the single order's.
    return amounts::addSaturated(amounts::toCents(row.get<double>(16)), amounts::toCents(row.get<double>(7)));
}
} // namespace

// Positions 0 to 17 are shared with `kListFields` and `orderTotalCents`, so a column that moves in
// the statement must move in all of them. `items` and `payments` are not filled here;
// `assembleOrder` adds them.
PurchaseOrder readOrderSummary(const db::Row& row) {
    PurchaseOrder o;
    o.id = row.get<std::string>(0);
    o.businessId = row.get<std::string>(1);
    o.orderNumber = row.get<std::string>(2);
    o.supplierId = row.get<std::string>(3);
    o.supplierName = row.get<std::string>(4);
    o.reference = row.get<std::string>(5);
    o.expectedDate = row.get<std::string>(6);
    o.deliveryFee = row.get<double>(7);
    o.notes = row.get<std::string>(8);
    o.status = row.get<std::string>(9);
    o.paymentStatus = row.get<std::string>(10);
    // Optional because the column can be null; the other two times are read as plain values and
    // must be present.
    o.receivedAt = row.get<std::optional<timefmt::TimePoint>>(11);
    o.createdAt = row.get<timefmt::TimePoint>(12);
    o.updatedAt = row.get<timefmt::TimePoint>(13);
    o.itemCount = row.get<int>(14);
    o.totalUnits = row.get<double>(15);
    o.subtotal = row.get<double>(16);
    o.amountPaid = row.get<double>(17);
    // In whole cents, as money is stored: 0.10 + 0.20 is 0.30, and paying
    // it leaves exactly 0 due.
    const std::int64_t totalCents = orderTotalCents(row);
    o.total = amounts::fromCents(totalCents);
    // With a total of 1215 cents and 10.00 paid, 215 cents are left, or 2.15. Nothing stops at
    // zero: 13.00 paid on the same total gives -0.85.
    o.balanceDue = amounts::fromCents(amounts::addSaturated(totalCents, -amounts::toCents(o.amountPaid)));
    return o;
}

namespace {

// The values fill the struct by position, so the statement's columns must follow the order of its
// fields. Swapping two texts or two numbers would still compile.
PurchaseItem readItem(const db::Row& row) {
    return PurchaseItem{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                        row.get<std::string>(3), row.get<std::string>(4), row.get<std::string>(5),
                        row.get<double>(6),      row.get<double>(7),      row.get<double>(8)};
}

// Filled by position as well: four texts, then the amount.
PurchasePayment readPayment(const db::Row& row) {
    return PurchasePayment{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                           row.get<std::string>(3), row.get<double>(4)};
}

// The order of these statements is a contract with `assembleOrder`, which picks the results by
// index: 0 the header, 1 the lines, 2 the payments.
std::vector<db::Statement> orderReads(std::string_view businessId, std::string_view orderId) {
    return {{sql::kGetPurchase, {businessId, orderId}},
            {sql::kListItems, {businessId, orderId}},
            {sql::kListPayments, {businessId, orderId}}};
}

std::optional<PurchaseOrder> assembleOrder(const std::vector<db::Result>& results) {
    // The header alone decides whether the order exists; without it the other two results are not
    // looked at.
    if (results[0].empty()) {
        return std::nullopt;
    }
    PurchaseOrder order = step("scan purchase order", [&] { return readOrderSummary(results[0][0]); });
    // Lines keep the order in which the rows come, as payments do below; nothing is sorted here.
    // Each row is read in its own step, so a failure tells which kind of row it was.
    for (const db::Row row : results[1]) {
        order.items.push_back(step("scan purchase item", [&] { return readItem(row); }));
    }
    for (const db::Row row : results[2]) {
        order.payments.push_back(step("scan purchase payment", [&] { return readPayment(row); }));
    }
    return order;
}

// The insert and the update both build on this list, so a value added, dropped or moved here
// changes the parameter numbers of both statements.
db::Params headerParams(std::string_view businessId, const PurchaseDraft& d) {
    return {businessId,   d.supplierId, d.supplierName, d.reference,    d.expectedDate,
            d.deliveryFee, d.notes,     d.status,       d.paymentStatus};
}

using lists::Kind;


/// A summary row as `toJson(const PurchaseOrder&)` writes the order.
constexpr lists::Field kListFields[] = {
    {"id", 0},
    {"order_number", 2},
    {"business_id", 1, Kind::TextUnlessEmpty},
    {"supplier_id", 3, Kind::TextUnlessEmpty},
    {"supplier_name", 4},
    {"reference", 5},
    {"expected_date", 6, Kind::DayUnlessEmpty},
    {"delivery_fee", 7, Kind::Number},
    {"notes", 8},
    {"status", 9},
    {"payment_status", 10},
    {"item_count", 14, Kind::Number},
    {"total_units", 15, Kind::Number},
    {"subtotal", 16, Kind::Number},
    {"amount_paid", 17, Kind::Number},
    {"total", -1, Kind::Custom,
     [](json::Writer& w, const db::Row& row) { w.number(amounts::fromCents(orderTotalCents(row))); }},
    {"balance_due", -1, Kind::Custom,
     [](json::Writer& w, const db::Row& row) {
         // The same sum in cents as in `readOrderSummary`, so the list and the single order show
         // the same balance. Column 17 is what was paid.
         w.number(amounts::fromCents(
             amounts::addSaturated(orderTotalCents(row), -amounts::toCents(row.get<double>(17)))));
     }},
    {"received_at", 11, Kind::TimeUnlessNull},
    {"created_at", 12, Kind::Time},
    {"updated_at", 13, Kind::Time},
};

/// The list's order, unique to a row: the latest first.
constexpr lists::Key kListKeys[] = {
    {"o.updated_at", 13},
    {"o.created_at", 12},
    {"o.id", 0},
};

} // namespace

// ---- reads --------------------------------------------------------------------

void listPurchases(db::Pool& pool, std::string_view businessId, std::string_view search, std::string_view status,
                   std::string_view supplier, lists::ListAnswer& out) {
    db::Param pattern = db::searchParam(search);
    step("list purchases", [&] {
        // The rows go to `out` without a vector of orders in between. The keys refer to positions
        // 13, 12 and 0 of the same rows that `kListFields` reads, so both tables depend on this
        // statement's columns.
        out.rows(pool, sql::kListPurchases,
                 {businessId, pattern, filterParam(status, "All Status"), filterParam(supplier, "All Suppliers")},
                 kListKeys, kListFields);
    });
}

std::optional<PurchaseOrder> getPurchase(db::Pool& pool, std::string_view businessId, std::string_view orderId) {
    // The order, its lines and its payments go out together and come back in
    // one exchange with the database.
    std::vector<db::Result> results = step("get purchase", [&] {
        // Acquiring inside the step puts a failure to get a connection under the same words as a
        // failed read. The connection goes out of scope when the lambda returns, before the rows
        // are assembled.
        db::Conn conn = pool.acquire();
        return conn.batch(orderReads(businessId, orderId));
    });
    return assembleOrder(results);
}

// The batch has to run on `tx`: another connection would not see changes that are not yet
// committed.
std::optional<PurchaseOrder> getPurchaseTx(db::Tx& tx, std::string_view businessId, std::string_view orderId) {
    std::vector<db::Result> results =
        step("get purchase in transaction", [&] { return tx.batch(orderReads(businessId, orderId)); });
    return assembleOrder(results);
}

// ---- create, update, archive ------------------------------------------------------

bool supplierExists(db::Tx& tx, std::string_view businessId, std::string_view supplierId) {
    // The answer is the boolean in the row, not whether a row came, so the statement has to give a
    // row for an unknown supplier too.
    return step("check purchase supplier",
                [&] { return tx.one(sql::kSupplierExists, {businessId, supplierId})[0].get<bool>(0); });
}

std::map<std::string, LinkedItem> linkedItems(db::Tx& tx, std::string_view businessId,
                                              const std::vector<std::string>& itemIds) {
    db::Result rows =
        step("check purchase stock items", [&] { return tx.exec(sql::kLinkedItems, {businessId, itemIds}); });
    // An id that is not an item of the business gets no entry, so callers must look for missing
    // keys. An inactive item does get one, with `active` false.
    std::map<std::string, LinkedItem> items;
    for (const db::Row row : rows) {
        items.emplace(row.get<std::string>(0), LinkedItem{row.get<std::string>(1), row.get<bool>(2)});
    }
    return items;
}

std::string insertPurchase(db::Tx& tx, std::string_view businessId, const PurchaseDraft& draft) {
    return step("create purchase order", [&] {
        // The statement itself returns the new id, which `writeLinesAndPayments` needs next.
        return tx.one(sql::kInsertPurchase, headerParams(businessId, draft))[0].get<std::string>(0);
    });
}

bool updatePurchase(db::Tx& tx, std::string_view businessId, std::string_view orderId, const PurchaseDraft& draft) {
    db::Params params = headerParams(businessId, draft);
    // The update takes the order id as its second parameter, so it is slipped in after the
    // business: business, order, supplier id and so on, ten values in all.
    params.insert(params.begin() + 1, db::Param(orderId));
    // The statement returns a row for the order it changed. No row means that nothing matched,
    // which is reported as false and not as an error.
    return step("update purchase order", [&] { return !tx.exec(sql::kUpdatePurchase, params).empty(); });
}

void writeLinesAndPayments(db::Tx& tx, std::string_view businessId, std::string_view orderId,
                           const PurchaseDraft& draft, bool replace) {
    std::vector<db::Statement> batch;
    // The deletions come first in the batch; placed after the inserts they would remove the new
    // rows as well. Without `replace` the draft's rows are added to whatever the order already
    // holds.
    if (replace) {
        batch.push_back({sql::kDeleteLines, {businessId, orderId}});
        batch.push_back({sql::kDeletePayments, {businessId, orderId}});
    }
    // The index is stored with the line, so three lines get 0, 1 and 2 and the order sent can be
    // restored on reading.
    for (std::size_t i = 0; i < draft.items.size(); ++i) {
        const PurchaseItemDraft& line = draft.items[i];
        batch.push_back({sql::kInsertLine, {businessId, orderId, line.stockItemId, line.itemName, line.brand,
                                            line.category, line.trackingType, line.quantity, line.unitCost,
                                            static_cast<int>(i)}});
    }
    // Payments are numbered from 0 on their own, apart from the lines.
    for (std::size_t i = 0; i < draft.payments.size(); ++i) {
        const PurchasePaymentDraft& p = draft.payments[i];
        batch.push_back({sql::kInsertPayment, {businessId, orderId, p.paymentDate, p.method, p.reference, p.amount,
                                               static_cast<int>(i)}});
    }
    // The batch is empty only when nothing is replaced and the draft has neither lines nor
    // payments; then no statement is sent.
    if (!batch.empty()) {
        step("write purchase lines and payments", [&] { tx.batch(batch); });
    }
}

std::optional<std::string> lockEditableOrder(db::Tx& tx, std::string_view businessId, std::string_view orderId) {
    return step("lock purchase order", [&]() -> std::optional<std::string> {
        db::Result rows = tx.exec(sql::kLockEditableOrder, {businessId, orderId});
        // A missing, a deleted and a received order all end here and cannot be told apart by the
        // caller.
        if (rows.empty()) {
            return std::nullopt;
        }
        return rows[0].get<std::string>(0);
    });
}

std::optional<std::string> archivePurchase(db::Tx& tx, std::string_view businessId, std::string_view orderId) {
    return step("archive purchase", [&]() -> std::optional<std::string> {
        db::Result rows = tx.exec(sql::kArchivePurchase, {businessId, orderId});
        if (rows.empty()) {
            return std::nullopt;
        }
        // An order whose reference is an empty text still gives a value, so callers must test the
        // optional and not the text.
        return rows[0].get<std::string>(0);
    });
}

// ---- receiving ----------------------------------------------------------------

std::optional<ReceiveState> lockReceiveState(db::Tx& tx, std::string_view businessId, std::string_view orderId) {
    // Unlike `lockEditableOrder`, this also gives a row for a received order, with `received`
    // true, so a caller can tell it from one that is missing.
    return step("read purchase receive state", [&]() -> std::optional<ReceiveState> {
        db::Result rows = tx.exec(sql::kLockReceiveState, {businessId, orderId});
        if (rows.empty()) {
            return std::nullopt;
        }
        return ReceiveState{rows[0].get<std::string>(0), rows[0].get<bool>(1)};
    });
}

std::vector<ReceivingLine> listReceivingLines(db::Tx& tx, std::string_view businessId, std::string_view orderId) {
    db::Result rows =
        step("list receiving lines", [&] { return tx.exec(sql::kListReceivingLines, {businessId, orderId}); });
    std::vector<ReceivingLine> lines;
    for (const db::Row row : rows) {
        lines.push_back(step("scan receiving line", [&] {
            // The quantity comes twice, as a number in column 6 and as text in column 7. The text
            // is the form `ReceivedLine` carries, so the stored value can reach the receipt
            // without passing through a double.
            return ReceivingLine{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                                 row.get<std::string>(3), row.get<std::string>(4), row.get<std::string>(5),
                                 row.get<double>(6),      row.get<std::string>(7), row.get<std::string>(8)};
        }));
    }
    return lines;
}

std::vector<std::string> findExistingSerials(db::Tx& tx, std::string_view businessId,
                                             const std::vector<std::string>& serials) {
    std::vector<std::string> found;
    // Without serials there is nothing to look up, and the empty answer reads the same as "none of
    // them is known".
    if (serials.empty()) {
        return found;
    }
    db::Result rows =
        step("check received serials", [&] { return tx.exec(sql::kFindExistingSerials, {businessId, serials}); });
    for (const db::Row row : rows) {
        found.push_back(step("scan existing serial", [&] { return row.get<std::string>(0); }));
    }
    return found;
}

std::map<std::string, std::string> activeItems(db::Tx& tx, std::string_view businessId,
                                               const std::vector<std::string>& itemIds) {
    std::map<std::string, std::string> items;
    if (itemIds.empty()) {
        return items;
    }
    db::Result rows = step("find linked stock items", [&] { return tx.exec(sql::kActiveItems, {businessId, itemIds}); });
    for (const db::Row row : rows) {
        // Only active items get an entry, so a missing id may be an inactive item as well as an
        // unknown one; `linkedItems` tells these apart.
        items.emplace(row.get<std::string>(0), row.get<std::string>(1));
    }
    return items;
}

std::map<std::size_t, MatchedItem> matchItems(db::Tx& tx, std::string_view businessId,
                                              const std::vector<ItemKey>& keys) {
    std::map<std::size_t, MatchedItem> matched;
    if (keys.empty()) {
        return matched;
    }
    // Three parallel arrays, because the statement takes one array per column. Entry i of each
    // belongs to `keys[i]`, so they must grow together.
    std::vector<std::string> names;
    std::vector<std::string> brands;
    std::vector<std::string> categories;
    for (const ItemKey& key : keys) {
        names.push_back(key.name);
        brands.push_back(key.brand);
        categories.push_back(key.category);
    }
    db::Result rows = step("find matching stock item",
                           [&] { return tx.exec(sql::kMatchItems, {businessId, names, brands, categories}); });
    // A row numbered 3 belongs to `keys[2]` and is stored under 2. A key without a match has no
    // entry.
    for (const db::Row row : rows) {
        // WITH ORDINALITY counts from 1.
        matched.emplace(static_cast<std::size_t>(row.get<int>(0) - 1),
                        MatchedItem{row.get<std::string>(1), row.get<std::string>(2)});
    }
    return matched;
}

void lockItems(db::Tx& tx, std::string_view businessId, const std::vector<std::string>& itemIds) {
    if (!itemIds.empty()) {
        // With one fixed order of locking, two transactions that share items cannot each hold a
        // lock the other is waiting for.
        step("lock received stock items", [&] { tx.exec(sql::kLockItems, {businessId, itemIds}); });
    }
}

std::string insertReceivedItem(db::Tx& tx, std::string_view businessId, const ItemKey& key,
                               std::string_view trackingType, std::string_view unitCost) {
    return step("create received stock item", [&] {
        // The cost is passed on as text, so it is not rounded through a double. The id returned is
        // what the line's `ReceivedLine::itemId` needs.
        return tx.one(sql::kInsertReceivedItem,
                      {businessId, key.name, key.brand, key.category, trackingType, unitCost})[0]
            .get<std::string>(0);
    });
}

void writeReceipt(db::Tx& tx, std::string_view businessId, std::string_view userId, std::string_view orderId,
                  const std::vector<ReceivedLine>& lines) {
    std::vector<db::Statement> batch;
    // Three statements for each line and one for the order: four lines make 13.
    batch.reserve(lines.size() * 3 + 1);
    const std::string notes = "Received from purchase order " + std::string(orderId);
    for (const ReceivedLine& line : lines) {
        // Every statement of the line uses `itemId`, so the item must already be found or created
        // when this is called.
        batch.push_back({sql::kAddReceivedStock, {businessId, line.itemId, line.quantityText, line.unitCostText}});
        batch.push_back({sql::kLinkLine, {businessId, line.lineId, line.itemId}});
        batch.push_back({sql::kInsertReceiveMovement, {businessId, line.itemId, userId, line.quantityText,
                                                       line.unitCostText, line.serials, notes}});
    }
    // Added even when there are no lines, so the batch is never empty and the order is marked in
    // the same transaction as its stock.
    batch.push_back({sql::kMarkReceived, {businessId, orderId}});
    step("record purchase receipt", [&] {
        // The catch stands inside the step because it needs the database's own error, with its SQL
        // state, before the step adds its words.
        try {
            tx.batch(batch);
        } catch (const db::DbError& e) {
            // An item's quantity past what its column holds is refused input.
            if (e.sqlState() == "22003") { // numeric value out of range
                throw Error(kInvalidPurchaseReceive, "stock quantity would be too large");
            }
            // Any other database failure goes on unchanged to the step around it.
            throw;
        }
    });
}

} // namespace veltmark::purchasing::repository
