/*
 * Checks what a client sent and runs document reads and writes for one business. Input checks and
 * totals come before the transaction is opened, so refused input costs no database work. Inside
 * it, a write first claims its request: a repeated request gets the stored answer back and changes
 * nothing. Otherwise the rows are written, the answer is stored and both commit together. Leaving
 * by an exception skips the commit.
 */
#include "lib/documents/api/service.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/database/tx_steps.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/limits.hpp"
#include "lib/core/support/text.hpp"
#include "lib/documents/api/totals.hpp"

#include <fmt/format.h>

#include <utility>

namespace veltmark::documents {

namespace {

// Idempotency scopes and the entity type stored with the answers.
constexpr std::string_view kScopeCreate = "documents.document.create";
constexpr std::string_view kScopeUpdate = "documents.document.update";
constexpr std::string_view kScopeArchive = "documents.document.archive";
constexpr std::string_view kEntityDocument = "document";

// Every refusal of input goes out as the same error, with only the reason differing. It does not
// return, so code after a call can rely on the check having passed.
[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidDocumentInput, reason);
}

std::string requireDocumentId(std::string_view documentId) {
    std::string id = text::trimmed(documentId);
    if (id.empty()) {
        refuse("document is required");
    }
    return id;
}

// Must run before the claim, so that ids differing only in outer blanks count as the same request.
void trimIdentity(WriteIdentity& identity) {
    identity.requestId = text::trimmed(identity.requestId);
    identity.deviceId = text::trimmed(identity.deviceId);
}

/// A "YYYY-MM-DD" text that is a real calendar date, trimmed; nothing for an
/// empty text.
std::optional<std::string> parseDate(std::string_view value, std::string_view reason) {
    std::string_view v = text::trim(value);
    if (v.empty()) {
        return std::nullopt;
    }
    // The length test holds the text to the full form: "2024-1-5" has 8 characters and is refused.
    if (v.size() != 10 || !timefmt::isDate(v)) {
        refuse(reason);
    }
    return std::string(v);
}

/// Refuses a customer or stock item that the business does not have. Runs in
/// the write's transaction after its claim and before the document's row (and
/// a create's number) is taken, so a refusal leaves nothing behind.
void checkReferences(db::Tx& tx, std::string_view businessId, const DocumentRequest& r) {
    // When both are missing, the customer is the one reported.
    repository::MissingReferences missing = repository::checkReferences(tx, businessId, r.customerId, r.items);
    if (missing.customer) {
        refuse("customer not found");
    }
    if (missing.stockItem) {
        refuse("stock item not found");
    }
}

using db::beginTx;
using db::commitTx;

} // namespace

std::string normalizeType(std::string_view type) {
    std::string t = text::toLower(text::trim(type));
    // " Quote " becomes "quotation". Unknown words pass through lower-cased; `createDocument`
    // refuses them afterwards.
    return t == "quote" ? std::string(kTypeQuotation) : t;
}

std::string normalizeStatus(std::string_view status) {
    // Unlike the type, the status keeps its letter case.
    std::string s = text::trimmed(status);
    return s.empty() ? std::string("Draft") : s;
}

// Changes the request in place, so the totals and the stored rows use the trimmed texts. The first
// failing check throws, so the order decides which reason the client sees.
DocumentDates validateDocumentInput(DocumentRequest& r) {
    r.customerId = text::trimmed(r.customerId);
    r.customerName = text::trimmed(r.customerName);
    r.customerPhone = text::trimmed(r.customerPhone);
    if (r.items.empty()) {
        refuse("add at least one item");
    }
    // The list sizes are checked before the loops below walk the lists.
    if (r.items.size() > limits::kMaxLines) {
        refuse(fmt::format("document is limited to {} lines", limits::kMaxLines));
    }
    if (r.payments.size() > limits::kMaxPayments) {
        refuse(fmt::format("document is limited to {} payments", limits::kMaxPayments));
    }
    if (r.discountAmount < 0) {
        refuse("discount cannot be negative");
    }
    if (r.taxAmount < 0) {
        refuse("tax cannot be negative");
    }
    if (!amounts::fitsMoney(r.discountAmount)) {
        refuse("discount is too large");
    }
    if (!amounts::fitsMoney(r.taxAmount)) {
        refuse("tax is too large");
    }
    DocumentDates dates;
    // Only the issue date has a default; an empty due date stays absent. A text that is present
    // but wrong is refused, not replaced by today.
    dates.issueDate = parseDate(r.issueDate, "issue date is invalid").value_or(timefmt::localDate(timefmt::now()));
    dates.dueDate = parseDate(r.dueDate, "due date is invalid");
    for (DocumentItemRequest& line : r.items) {
        line.stockItemId = text::trimmed(line.stockItemId);
        line.itemName = text::trimmed(line.itemName);
        if (line.itemName.empty()) {
            refuse("item name is required");
        }
        // Judged as stored, at three decimals: 0.0004 is no quantity at all.
        if (!(line.quantity > 0) || amounts::toMillis(line.quantity) <= 0) {
            // The test is written as "not above 0" so that a NaN, which compares false with
            // everything, lands here too.
            refuse("item quantity must be greater than zero");
        }
        // A price of 0 passes, so a line may be free of charge.
        if (line.unitPrice < 0) {
            refuse("item price cannot be negative");
        }
        if (!amounts::fitsQuantity(line.quantity)) {
            refuse("item quantity is too large");
        }
        if (!amounts::fitsMoney(line.unitPrice)) {
            refuse("item price is too large");
        }
        // Quantity and price can each fit and their product still not, so the line total needs its
        // own check.
        if (!amounts::fitsProduct(line.quantity, line.unitPrice)) {
            refuse("item total (quantity times price) is too large");
        }
    }
    // A document without payments is valid; the loop then does nothing.
    for (DocumentPaymentRequest& p : r.payments) {
        p.method = text::trimmed(p.method);
        p.reference = text::trimmed(p.reference);
        if (p.method.empty()) {
            refuse("payment method is required");
        }
        // Judged in cents, as stored: 0.004 is no payment at all.
        if (!(p.amount > 0) || amounts::toCents(p.amount) <= 0) {
            refuse("payment amount must be greater than zero");
        }
        if (!amounts::fitsMoney(p.amount)) {
            refuse("payment amount is too large");
        }
    }
    // An id that is no uuid names no record of the business.
    if (!r.customerId.empty() && !text::isUuid(r.customerId)) {
        refuse("customer not found");
    }
    // Checked before the transaction, with the same reason that an unknown record gets, so a
    // malformed id never reaches the database's uuid conversion.
    for (const DocumentItemRequest& line : r.items) {
        if (!line.stockItemId.empty() && !text::isUuid(line.stockItemId)) {
            refuse("stock item not found");
        }
    }
    return dates;
}

/// The sums a document stores must fit their columns like its lines do.
void checkTotalsFit(const DocumentTotals& t) {
    // Lines that each fit can still add up to more than a column holds, so the sums are checked
    // again after `calculateTotals`.
    if (!amounts::fitsMoney(t.subtotal) || !amounts::fitsMoney(t.total) || !amounts::fitsMoney(t.balanceDue)) {
        refuse("document total is too large");
    }
    if (!amounts::fitsMoney(t.amountPaid)) {
        refuse("payments are too large");
    }
}

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

void Service::listDocuments(std::string_view businessId, repository::ListFilter filter, lists::ListAnswer& out) {
    // "All Types" has to stay as it is: lower-cased to "all types" it would no longer be the word
    // the repository skips, and would filter on a type of that name. Blank filters pass unchanged
    // as well.
    if (!text::trim(filter.type).empty() && filter.type != "All Types") {
        filter.type = normalizeType(filter.type);
    }
    repository::listDocuments(*m_pool, businessId, filter, out);
}

Document Service::getDocument(std::string_view businessId, std::string_view documentId) {
    std::string id = requireDocumentId(documentId);
    auto document = repository::findDocument(*m_pool, businessId, id);
    if (!document) {
        throw Error(kDocumentNotFound);
    }
    // The move is spelled out because returning the inside of an optional would otherwise copy the
    // document.
    return std::move(*document);
}

Document Service::createDocument(std::string_view businessId, std::string_view userId, CreateDocumentRequest r) {
    trimIdentity(r.identity);
    // Normalised before the check, since the repository picks the insert statement by comparing
    // with the exact type.
    r.documentType = normalizeType(r.documentType);
    if (r.documentType != kTypeQuotation && r.documentType != kTypeInvoice) {
        refuse("document type must be quotation or invoice");
    }
    DocumentDates dates = validateDocumentInput(r);
    r.status = normalizeStatus(r.status);
    // Needs the checked request, and is done once: the same totals go to the document's row and to
    // its lines.
    DocumentTotals totals = calculateTotals(r.items, r.payments, r.pricesIncludeTax, r.discountAmount, r.taxAmount);
    checkTotalsFit(totals);

    db::Tx tx = beginTx(*m_pool, "begin create document");
    auto claim = idempotency::Begin<Document>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeCreate);
    // The stored answer of the first run goes back as it was then; the transaction ends without a
    // commit.
    if (claim.Found) {
        return claim.Value;
    }
    checkReferences(tx, businessId, r);
    // The insert comes first because the lines and payments need the new document's id.
    Document document = repository::insertDocument(tx, businessId, userId, r, dates.issueDate, dates.dueDate, totals);
    repository::writeItemsAndPayments(tx, businessId, document, r, totals, false);
    // Stored only after the lines and payments are filled in, so a repeat gets the complete
    // document, and before the commit, so no document is kept without its answer.
    idempotency::completeInTx(tx, claim.claim, kEntityDocument, document.id, document);
    commitTx(tx, "commit create document");
    return document;
}

Document Service::updateDocument(std::string_view businessId, std::string_view documentId, UpdateDocumentRequest r) {
    trimIdentity(r.identity);
    std::string id = requireDocumentId(documentId);
    DocumentDates dates = validateDocumentInput(r);
    r.status = normalizeStatus(r.status);
    DocumentTotals totals = calculateTotals(r.items, r.payments, r.pricesIncludeTax, r.discountAmount, r.taxAmount);
    checkTotalsFit(totals);

    db::Tx tx = beginTx(*m_pool, "begin update document");
    auto claim = idempotency::Begin<Document>(tx, businessId, r.identity.deviceId, r.identity.requestId, kScopeUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    checkReferences(tx, businessId, r);
    auto document = repository::updateDocument(tx, businessId, id, r, dates.issueDate, dates.dueDate, totals);
    // Thrown before the answer is stored and committed, so a failed update leaves no answer to
    // replay.
    if (!document) {
        throw Error(kDocumentNotFound);
    }
    // `true` deletes the earlier lines and payments in the same batch, so a line left out of the
    // request is gone afterwards.
    repository::writeItemsAndPayments(tx, businessId, *document, r, totals, true);
    idempotency::completeInTx(tx, claim.claim, kEntityDocument, document->id, *document);
    commitTx(tx, "commit update document");
    return std::move(*document);
}

Document Service::archiveDocument(std::string_view businessId, std::string_view documentId, WriteIdentity identity) {
    trimIdentity(identity);
    std::string id = requireDocumentId(documentId);

    db::Tx tx = beginTx(*m_pool, "begin archive document");
    auto claim = idempotency::Begin<Document>(tx, businessId, identity.deviceId, identity.requestId, kScopeArchive);
    if (claim.Found) {
        return claim.Value;
    }
    // There is no body to check and there are no links to look up, so the claim leads straight to
    // the row. The answer, also the stored one, carries no lines or payments.
    auto document = repository::archiveDocument(tx, businessId, id);
    if (!document) {
        throw Error(kDocumentNotFound);
    }
    idempotency::completeInTx(tx, claim.claim, kEntityDocument, document->id, *document);
    commitTx(tx, "commit archive document");
    return std::move(*document);
}

} // namespace veltmark::documents
