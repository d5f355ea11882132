/*
 * Maps documents between SQL rows and `Document` values. Reads borrow a connection from the pool;
 * writes take the caller's transaction, so a document's row, lines and payments commit or fall
 * together. A write goes in two steps: `insertDocument` or `updateDocument` gives the row, then
 * `writeItemsAndPayments` uses its id to store the lines and payments. Everything here is
 * positional: the statements' column order, the readers' indexes and the parameter order must
 * change together.
 */
#include "lib/documents/api/repository.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/database/conditions.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/documents/api/sql.hpp"

#include <fmt/format.h>

#include <utility>

namespace veltmark::documents::repository {

namespace {

// No row becomes nothing rather than an error, which is how get, update and archive tell their
// caller that no document matched.
std::optional<Document> firstDocument(const db::Result& rows) {
    if (rows.empty()) {
        return std::nullopt;
    }
    return readDocument(rows[0]);
}

// Columns 0 to 5 fill the item's members in declaration order. Both the select of a document's
// lines and the row given back by each line insert go through here, so the two must give the same
// columns.
DocumentItem readItem(const db::Row& row) {
    return {row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
            row.get<double>(3),      row.get<double>(4),      row.get<double>(5)};
}

// Like `readItem`, this serves both the select and the insert, so both must give these five
// columns in this order.
DocumentPayment readPayment(const db::Row& row) {
    return {row.get<std::string>(0), row.get<std::string>(1), row.get<double>(2), row.get<std::string>(3),
            row.get<timefmt::TimePoint>(4)};
}

/// The sum of the stored quantities, added in thousandths.
double itemCount(const std::vector<DocumentItem>& items) {
    // Whole thousandths keep binary fractions from piling up: quantities 0.1 and 0.2 add as 100 +
    // 200 = 300 and give 0.3, where adding the doubles gives 0.30000000000000004.
    std::int64_t millis = 0;
    for (const DocumentItem& item : items) {
        millis = amounts::addSaturated(millis, amounts::toMillis(item.quantity));
    }
    return static_cast<double>(millis) / 1000.0;
}

/// The parameters shared by the insert and the update from the customer on:
/// customer id, name, phone, then (after `between`) the dates, amounts,
/// statuses and notes.
db::Params documentParams(db::Params head, const DocumentRequest& r, std::vector<db::Param> between,
                          std::string_view issueDate, const std::optional<std::string>& dueDate,
                          const DocumentTotals& t) {
    // The insert passes one id as head and the type as `between`; the update passes two ids and no
    // `between`. Either way five parameters come before the dates (1+3+1 or 2+3+0), so the issue
    // date is the 6th and the notes the 17th in both statements.
    db::Params params = std::move(head);
    params.insert(params.end(), {r.customerId, r.customerName, r.customerPhone});
    params.insert(params.end(), between.begin(), between.end());
    // A missing due date is sent as empty text, not as null.
    params.insert(params.end(), {issueDate, dueDate.value_or(""), t.subtotal, r.discountAmount, r.taxAmount,
                                 r.pricesIncludeTax, t.total, t.amountPaid, t.balanceDue, t.paymentStatus, r.status,
                                 r.notes});
    return params;
}

using lists::Kind;

/// A list row as `toJson(const Document&)` writes the document.
constexpr lists::Field kListFields[] = {
    {"id", 0},
    {"business_id", 1, Kind::TextUnlessEmpty},
    {"customer_id", 2},
    {"customer_name", 3},
    {"customer_phone", 4},
    {"document_type", 5},
    {"document_number", 6},
    {"issue_date", 7, Kind::Day},
    {"due_date", 8, Kind::DayUnlessNull},
    {"subtotal", 9, Kind::Number},
    {"discount_amount", 10, Kind::Number},
    {"tax_amount", 11, Kind::Number},
    {"prices_include_tax", 12, Kind::Boolean},
    {"total_amount", 13, Kind::Number},
    {"amount_paid", 14, Kind::Number},
    {"balance_due", 15, Kind::Number},
    {"payment_status", 16},
    {"status", 17},
    {"notes", 18},
    {"item_count", 19, Kind::Number},
    {"items", -1, Kind::EmptyList},
    {"payments", -1, Kind::EmptyList},
    {"created_at", 20, Kind::Time},
    {"updated_at", 21, Kind::Time},
};

/// The list's order, unique to a row: the newest first.
constexpr lists::Key kListKeys[] = {
    {"d.created_at", 20},
    {"d.id", 0},
};

} // namespace

// Reads any row that carries the full document columns: from get, insert, update and archive
// alike. `kListFields` uses the same positions 0 to 21 for list rows, so a moved or added column
// has to change in both places. Lines and payments are not filled here.
Document readDocument(const db::Row& row) {
    Document d;
    d.id = row.get<std::string>(0);
    d.businessId = row.get<std::string>(1);
    d.customerId = row.get<std::string>(2);
    d.customerName = row.get<std::string>(3);
    d.customerPhone = row.get<std::string>(4);
    d.documentType = row.get<std::string>(5);
    d.documentNumber = row.get<std::string>(6);
    d.issueDate = row.get<std::string>(7);
    // The one column read as optional: a null here means that no due date was given.
    d.dueDate = row.get<std::optional<std::string>>(8);
    d.subtotal = row.get<double>(9);
    d.discountAmount = row.get<double>(10);
    d.taxAmount = row.get<double>(11);
    d.pricesIncludeTax = row.get<bool>(12);
    d.totalAmount = row.get<double>(13);
    d.amountPaid = row.get<double>(14);
    d.balanceDue = row.get<double>(15);
    d.paymentStatus = row.get<std::string>(16);
    d.status = row.get<std::string>(17);
    d.notes = row.get<std::string>(18);
    // `findDocument` and `writeItemsAndPayments` replace this value with a sum over the lines they
    // hold; an archived document keeps the one from the row.
    d.itemCount = row.get<double>(19);
    d.createdAt = row.get<timefmt::TimePoint>(20);
    d.updatedAt = row.get<timefmt::TimePoint>(21);
    return d;
}

// ---- reads --------------------------------------------------------------------

Query documentListQuery(std::string_view businessId, const ListFilter& filter) {
    // The business condition comes first and depends on no filter, so a list without filters is
    // still held to one business.
    db::Conditions where(sql::kCondBusinessLive, businessId);
    where.addFilter(sql::kCondType, filter.type, "All Types");
    where.addFilter(sql::kCondStatus, filter.status, "All Status");
    where.addSearch(sql::kCondSearch, filter.search);
    // Braced initialisers run left to right, so the text is built from `where` before its
    // parameters are moved out.
    return {fmt::format("{}{}", sql::kListDocumentsHead, where.where()), std::move(where.params())};
}

void listDocuments(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out) {
    Query query = documentListQuery(businessId, filter);
    // The statement ends with its conditions; the order is handed over separately as `kListKeys`.
    // Rows go to the answer through `kListFields` without becoming `Document` values.
    step("list documents", [&] { out.rows(pool, query.sql, std::move(query.params), kListKeys, kListFields); });
}

std::optional<Document> findDocument(db::Pool& pool, std::string_view businessId, std::string_view documentId) {
    db::Conn conn = step("get document", [&] { return pool.acquire(); });
    std::vector<db::Result> results;
    try {
        // Results keep the order of the statements: 0 is the begin, 1 the document, 2 its lines, 3
        // its payments, 4 the end. A statement added in between shifts the indexes used below.
        results = conn.batch({{sql::kBeginSnapshot, {}},
                              {sql::kGetDocument, {documentId, businessId}},
                              {sql::kListDocumentItems, {documentId, businessId}},
                              {sql::kListDocumentPayments, {documentId, businessId}},
                              {sql::kEndSnapshot, {}}});
    } catch (...) {
        // A failed statement leaves the snapshot's transaction open; end it so
        // the connection can serve again.
        try {
            // A failing rollback is swallowed so that it cannot hide the first error. Once the
            // inner handler ends, the batch's exception is the current one again, and that is what
            // gets wrapped.
            conn.exec("ROLLBACK");
        } catch (...) {
        }
        rethrowWrapped("get document");
    }
    auto document = step("scan document", [&] { return firstDocument(results[1]); });
    // The lines and payments were already asked for in the same batch; without a document their
    // results are dropped.
    if (!document) {
        return std::nullopt;
    }
    for (const db::Row row : results[2]) {
        document->items.push_back(step("scan document item", [&] { return readItem(row); }));
    }
    for (const db::Row row : results[3]) {
        document->payments.push_back(step("scan document payment", [&] { return readPayment(row); }));
    }
    // Summed from the lines just read, so the count agrees with the list that is returned.
    document->itemCount = itemCount(document->items);
    return document;
}

// ---- writes -------------------------------------------------------------------

MissingReferences checkReferences(db::Tx& tx, std::string_view businessId, std::string_view customerId,
                                  const std::vector<DocumentItemRequest>& items) {
    // Lines without a stock item are free text and need no check.
    std::vector<std::string> stockItemIds;
    for (const DocumentItemRequest& item : items) {
        if (!item.stockItemId.empty()) {
            stockItemIds.push_back(item.stockItemId);
        }
    }
    // With nothing to look up, both flags stay false and no statement is sent.
    if (customerId.empty() && stockItemIds.empty()) {
        return {};
    }
    return step("check document references", [&] {
        // One row answers for both kinds of link. Its columns say "present", so they are negated
        // into "missing".
        db::Result rows = tx.one(sql::kCheckReferences, {businessId, customerId, stockItemIds});
        return MissingReferences{!rows[0].get<bool>(0), !rows[0].get<bool>(1)};
    });
}

Document insertDocument(db::Tx& tx, std::string_view businessId, std::string_view userId, const DocumentRequest& r,
                        std::string_view issueDate, const std::optional<std::string>& dueDate,
                        const DocumentTotals& totals) {
    // Any type other than quotation takes the invoice statement, so the caller must have
    // normalised and checked the type before.
    const std::string& statement = r.documentType == kTypeQuotation ? sql::kInsertQuotation : sql::kInsertInvoice;
    db::Params params = documentParams({businessId}, r, {r.documentType}, issueDate, dueDate, totals);
    // The user id follows the shared parameters as the 18th; the update has no such parameter.
    params.emplace_back(userId);
    return step("insert document", [&] { return readDocument(tx.one(statement, params)[0]); });
}

std::optional<Document> updateDocument(db::Tx& tx, std::string_view businessId, std::string_view documentId,
                                       const DocumentRequest& r, std::string_view issueDate,
                                       const std::optional<std::string>& dueDate, const DocumentTotals& totals) {
    // The type in the request is not among these parameters, so an update cannot change it through
    // them.
    db::Params params = documentParams({documentId, businessId}, r, {}, issueDate, dueDate, totals);
    return step("update document", [&] { return firstDocument(tx.exec(sql::kUpdateDocument, params)); });
}

// The document comes back from its row alone, with empty lines and payments.
std::optional<Document> archiveDocument(db::Tx& tx, std::string_view businessId, std::string_view documentId) {
    return step("archive document",
                [&] { return firstDocument(tx.exec(sql::kArchiveDocument, {documentId, businessId})); });
}

// `totals` must be calculated from this same request: `lineTotals[i]` is stored with `r.items[i]`,
// without a check that the two lists are equally long.
void writeItemsAndPayments(db::Tx& tx, std::string_view businessId, Document& document, const DocumentRequest& r,
                           const DocumentTotals& totals, bool replace) {
    std::vector<db::Statement> batch;
    batch.reserve(2 + r.items.size() + r.payments.size());
    if (replace) {
        batch.push_back({sql::kDeleteDocumentItems, {document.id, businessId}});
        batch.push_back({sql::kDeleteDocumentPayments, {document.id, businessId}});
    }
    // Skips the results of the deletes: 2 when replacing, otherwise 0. Replacing with 3 lines and
    // 2 payments gives lines at results 2 to 4 and payments at 5 and 6.
    const std::size_t firstInsert = batch.size();
    for (std::size_t i = 0; i < r.items.size(); ++i) {
        const DocumentItemRequest& line = r.items[i];
        // The index is stored as the line's position, from 0. Payments below count from 0 on their
        // own.
        batch.push_back({sql::kInsertDocumentItem,
                         {businessId, document.id, line.stockItemId, line.itemName, line.quantity, line.unitPrice,
                          totals.lineTotals[i], static_cast<int>(i)}});
    }
    for (std::size_t i = 0; i < r.payments.size(); ++i) {
        const DocumentPaymentRequest& p = r.payments[i];
        batch.push_back({sql::kInsertDocumentPayment,
                         {businessId, document.id, p.method, p.amount, p.reference, static_cast<int>(i), p.createdAt}});
    }
    // Only reached without `replace` and with neither lines nor payments; the document is then
    // left as it came.
    if (batch.empty()) {
        return;
    }
    std::vector<db::Result> results =
        step(replace ? "replace document items and payments" : "insert document items and payments",
             [&] { return tx.batch(batch); });
    // Refilled from the rows the inserts gave back, not from the request, so the answer shows the
    // values as stored.
    document.items.clear();
    document.payments.clear();
    for (std::size_t i = 0; i < r.items.size(); ++i) {
        document.items.push_back(step("scan document item", [&] { return readItem(results[firstInsert + i][0]); }));
    }
    for (std::size_t i = 0; i < r.payments.size(); ++i) {
        document.payments.push_back(step("scan document payment", [&] {
            return readPayment(results[firstInsert + r.items.size() + i][0]);
        }));
    }
    document.itemCount = itemCount(document.items);
}

} // namespace veltmark::documents::repository
