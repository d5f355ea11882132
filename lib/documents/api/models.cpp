/*
 * Converts documents between C++ records and JSON and reads the bodies of create and update
 * requests. `toJson` builds the answer and `documentFromJson` reads the same keys back, so a
 * stored answer can serve a repeated write; the `tag_invoke` overloads offer this pair to
 * Boost.JSON. A key renamed or retyped on one side must change on the other too, or the stored
 * answer no longer reads back as it was written. Both request readers share `readRequest` and
 * differ only in the document type.
 */
#include "lib/documents/api/models.hpp"

#include "lib/core/json/times.hpp"

namespace veltmark::documents {

namespace {

json::Object itemJson(const DocumentItem& item) {
    json::Object o;
    o["id"] = item.id;
    o["stock_item_id"] = item.stockItemId;
    o["item_name"] = item.itemName;
    o["quantity"] = item.quantity;
    o["unit_price"] = item.unitPrice;
    o["line_total"] = item.lineTotal;
    return o;
}

json::Object paymentJson(const DocumentPayment& p) {
    json::Object o;
    o["id"] = p.id;
    o["method"] = p.method;
    o["amount"] = p.amount;
    o["reference"] = p.reference;
    o["created_at"] = timefmt::rfc3339(p.createdAt);
    return o;
}

// Leaves `documentType` empty for the caller to fill. Values are taken over without range checks,
// and a missing amount ends up the same as a sent 0, since a plain double cannot mark absence.
DocumentRequest readRequest(const json::Reader& body) {
    DocumentRequest r;
    r.identity = idempotency::readWriteIdentity(body);
    r.customerId = body.string("customer_id");
    r.customerName = body.string("customer_name");
    r.customerPhone = body.string("customer_phone");
    // Both dates stay plain text here, so a malformed one does not fail at this point, unlike a
    // payment time, which is parsed below.
    r.issueDate = body.string("issue_date");
    r.dueDate = body.string("due_date");
    r.discountAmount = body.number("discount_amount");
    r.taxAmount = body.number("tax_amount");
    r.pricesIncludeTax = body.boolean("prices_include_tax");
    r.status = body.string("status");
    r.notes = body.string("notes");
    for (const json::Reader& line : body.objects("items")) {
        // The values fill the struct by position. Swapping the last two would still compile, as
        // both are doubles: 3 pieces at 20 would become 20 pieces at 3, with the same product but
        // a wrong quantity.
        r.items.push_back({line.string("stock_item_id"), line.string("item_name"), line.number("quantity"),
                           line.number("unit_price")});
    }
    for (const json::Reader& p : body.objects("payments")) {
        r.payments.push_back({p.string("method"), p.number("amount"), p.string("reference"),
                              json::optTime(p, "created_at")});
    }
    return r;
}

} // namespace

json::Value toJson(const Document& d) {
    json::Object o;
    o["id"] = d.id;
    // An empty id drops the key instead of sending an empty string; reading back then yields an
    // empty id again.
    if (!d.businessId.empty()) {
        o["business_id"] = d.businessId;
    }
    o["customer_id"] = d.customerId;
    o["customer_name"] = d.customerName;
    o["customer_phone"] = d.customerPhone;
    o["document_type"] = d.documentType;
    o["document_number"] = d.documentNumber;
    // The stored day goes out as a full timestamp; `documentFromJson` reduces it to the day again
    // through `json::day`.
    o["issue_date"] = json::dayAtMidnight(d.issueDate);
    if (d.dueDate) {
        o["due_date"] = json::dayAtMidnight(*d.dueDate);
    }
    o["subtotal"] = d.subtotal;
    o["discount_amount"] = d.discountAmount;
    o["tax_amount"] = d.taxAmount;
    o["prices_include_tax"] = d.pricesIncludeTax;
    o["total_amount"] = d.totalAmount;
    o["amount_paid"] = d.amountPaid;
    o["balance_due"] = d.balanceDue;
    o["payment_status"] = d.paymentStatus;
    o["status"] = d.status;
    o["notes"] = d.notes;
    o["item_count"] = d.itemCount;
    // Both arrays are written even when empty, so clients find the keys on every document.
    json::Array items;
    items.reserve(d.items.size());
    for (const DocumentItem& item : d.items) {
        items.emplace_back(itemJson(item));
    }
    o["items"] = std::move(items);
    json::Array payments;
    payments.reserve(d.payments.size());
    for (const DocumentPayment& p : d.payments) {
        payments.emplace_back(paymentJson(p));
    }
    o["payments"] = std::move(payments);
    o["created_at"] = timefmt::rfc3339(d.createdAt);
    o["updated_at"] = timefmt::rfc3339(d.updatedAt);
    return o;
}

Document documentFromJson(const json::Value& value) {
    json::Reader r(value);
    Document d;
    d.id = r.string("id");
    d.businessId = r.string("business_id");
    d.customerId = r.string("customer_id");
    d.customerName = r.string("customer_name");
    d.customerPhone = r.string("customer_phone");
    d.documentType = r.string("document_type");
    d.documentNumber = r.string("document_number");
    d.issueDate = json::day(r, "issue_date");
    // Assigning would engage the optional, so the check keeps "no due date" distinct from a date
    // when an answer is read back.
    if (r.has("due_date")) {
        d.dueDate = json::day(r, "due_date");
    }
    d.subtotal = r.number("subtotal");
    d.discountAmount = r.number("discount_amount");
    d.taxAmount = r.number("tax_amount");
    d.pricesIncludeTax = r.boolean("prices_include_tax");
    d.totalAmount = r.number("total_amount");
    d.amountPaid = r.number("amount_paid");
    d.balanceDue = r.number("balance_due");
    d.paymentStatus = r.string("payment_status");
    d.status = r.string("status");
    d.notes = r.string("notes");
    // Fractional by design of the type: lines with quantities 1.5 and 2 give 3.5, not 2. The
    // stored figure is taken as is, not summed again from the items.
    d.itemCount = r.number("item_count");
    for (const json::Reader& item : r.objects("items")) {
        d.items.push_back({item.string("id"), item.string("stock_item_id"), item.string("item_name"),
                           item.number("quantity"), item.number("unit_price"), item.number("line_total")});
    }
    for (const json::Reader& p : r.objects("payments")) {
        d.payments.push_back(
            {p.string("id"), p.string("method"), p.number("amount"), p.string("reference"), json::time(p, "created_at")});
    }
    d.createdAt = json::time(r, "created_at");
    d.updatedAt = json::time(r, "updated_at");
    return d;
}

// Boost.JSON finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of `Document`.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Document& document) {
    out = toJson(document);
}

Document tag_invoke(boost::json::value_to_tag<Document>, const json::Value& value) {
    return documentFromJson(value);
}

CreateDocumentRequest readCreateDocumentRequest(const json::Reader& body) {
    DocumentRequest r = readRequest(body);
    r.documentType = body.string("document_type");
    return r;
}

// A `document_type` in an update body is never looked at, so it neither changes anything nor
// causes an error.
UpdateDocumentRequest readUpdateDocumentRequest(const json::Reader& body) {
    return readRequest(body);
}

} // namespace veltmark::documents
