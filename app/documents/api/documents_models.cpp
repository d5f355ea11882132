/*
 * Turns the back end's JSON into records and drafts into request bodies. Reading goes through a
 * JsonReader: a few fields are checked strictly and throw when they hold the wrong type, while the
 * others fall back to defaults or absent values. A document reads its items and payments through
 * their own fromJson, and a draft writes its lists through their own toJson. Issue and due dates
 * travel as calendar days, the created_at times as instants.
 */
#include "app/documents/api/documents_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

namespace {

/// The day a document date stands for, from its own calendar fields: the
/// back end's day read in any zone is sent back as the same day.
QString documentDate(const std::optional<QDateTime>& date) {
    // An absent date gives empty text, so the key is sent with "" and not with null.
    return date ? api::apiDate(*date) : QString();
}

} // namespace

DocumentItemRecord DocumentItemRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    // Checked but not kept: an id of the wrong type throws, and through the list it fails the
    // whole document.
    r.expectText("id");
    DocumentItemRecord item;
    item.stockItemId = r.text("stock_item_id");
    item.itemName = r.text("item_name");
    item.quantity = r.number("quantity");
    item.unitPrice = r.number("unit_price");
    item.lineTotal = r.number("line_total");
    return item;
}

DocumentPaymentRecord DocumentPaymentRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    r.expectText("id");
    DocumentPaymentRecord payment;
    payment.method = r.text("method");
    payment.amount = r.number("amount");
    payment.reference = r.text("reference");
    // An instant, so it is moved to local time, unlike the document's issue and due dates.
    payment.createdAt = r.localTime("created_at");
    return payment;
}

DocumentRecord DocumentRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    // Only checked, not stored: null or a missing key passes, a number throws.
    r.expectText("business_id");
    DocumentRecord d;
    d.id = r.text("id");
    d.customerId = r.text("customer_id");
    d.customerName = r.text("customer_name");
    d.customerPhone = r.text("customer_phone");
    d.documentType = r.text("document_type");
    d.documentNumber = r.text("document_number");
    // Calendar days, kept as the back end wrote them (no conversion to local
    // time, which would move them a day west of UTC).
    d.issueDate = r.time("issue_date");
    d.dueDate = r.time("due_date");
    // The sums are taken as sent, not worked out again from the items; a number written as text,
    // such as "100", is read too.
    d.subtotal = r.number("subtotal");
    d.discountAmount = r.number("discount_amount");
    d.taxAmount = r.number("tax_amount");
    d.pricesIncludeTax = r.isTrue("prices_include_tax");
    d.totalAmount = r.number("total_amount");
    d.amountPaid = r.number("amount_paid");
    d.balanceDue = r.number("balance_due");
    d.paymentStatus = r.text("payment_status");
    d.status = r.text("status");
    d.notes = r.text("notes");
    d.itemCount = r.number("item_count");
    // Lenient: a value that is not a list gives an empty one, and entries that are not objects are
    // skipped.
    d.items = r.records("items", &DocumentItemRecord::fromJson, api::ListRule::Lenient);
    d.payments = r.records("payments", &DocumentPaymentRecord::fromJson, api::ListRule::Lenient);
    d.createdAt = r.localTime("created_at");
    return d;
}

JsonOut DocumentItemDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("stock_item_id"), stockItemId);
    out.put(QStringLiteral("item_name"), itemName);
    out.put(QStringLiteral("quantity"), quantity);
    out.put(QStringLiteral("unit_price"), unitPrice);
    return out;
}

JsonOut DocumentPaymentDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("method"), method);
    out.put(QStringLiteral("amount"), amount);
    out.put(QStringLiteral("reference"), reference);
    // Local 09:15 at UTC+3 is written as 06:15 with a "Z".
    out.put(QStringLiteral("created_at"), api::utcTimestamp(createdAt));
    return out;
}

JsonOut DocumentDraft::toJson(bool includeType) const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    if (includeType) {
        out.put(QStringLiteral("document_type"), documentType);
    }
    out.put(QStringLiteral("customer_id"), customerId);
    out.put(QStringLiteral("customer_name"), customerName);
    out.put(QStringLiteral("customer_phone"), customerPhone);
    // Written as days, not instants: midnight on 1 April at UTC+3 would otherwise go out as 31
    // March.
    out.put(QStringLiteral("issue_date"), documentDate(issueDate));
    out.put(QStringLiteral("due_date"), documentDate(dueDate));
    out.put(QStringLiteral("discount_amount"), discountAmount);
    out.put(QStringLiteral("tax_amount"), taxAmount);
    out.put(QStringLiteral("prices_include_tax"), pricesIncludeTax);
    out.put(QStringLiteral("status"), status);
    out.put(QStringLiteral("notes"), notes);
    // Without items the key is still sent, with an empty array.
    JsonOut itemList = JsonOut::array();
    for (const DocumentItemDraft& item : items) {
        itemList.append(item.toJson());
    }
    out.put(QStringLiteral("items"), itemList);
    JsonOut paymentList = JsonOut::array();
    for (const DocumentPaymentDraft& payment : payments) {
        paymentList.append(payment.toJson());
    }
    out.put(QStringLiteral("payments"), paymentList);
    return out;
}

QCoro::Task<DocumentDraft> DocumentDraft::withLocalIdentity() const {
    // Hands back a draft through the task; this one keeps its own requestId and deviceId.
    return api::withLocalIdentity(*this);
}
