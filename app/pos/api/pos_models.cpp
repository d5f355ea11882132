/*
 * Converts sales between the back end's JSON and the program's structs. Reading starts at
 * PosSaleRecord::fromJson(), which passes the nested lists to the readers for lines and payments.
 * Writing runs through the drafts' toJson(), which nest their parts in the same way.
 * withLocalIdentity() returns a completed copy and leaves the draft alone, so it has to come
 * before toJson() for the ids to reach the body.
 */
#include "app/pos/api/pos_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

PosSaleItemRecord PosSaleItemRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    // The ids are checked but not kept, as the record has no field for them. A value of the wrong
    // type throws ApiFormatError.
    r.expectText("id");
    r.expectText("stock_item_id");
    (void)r.texts("serials");
    PosSaleItemRecord item;
    item.itemName = r.text("item_name");
    item.quantity = r.number("quantity");
    item.unitPrice = r.number("unit_price");
    item.lineTotal = r.number("line_total");
    return item;
}

PosSalePaymentRecord PosSalePaymentRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    r.expectText("id");
    PosSalePaymentRecord payment;
    payment.method = r.text("method");
    payment.amount = r.number("amount");
    payment.reference = r.text("reference");
    // Stays without a value when the time cannot be parsed.
    payment.createdAt = r.localTime("created_at");
    return payment;
}

PosSaleRecord PosSaleRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    r.expectText("business_id");
    PosSaleRecord s;
    s.id = r.text("id");
    s.receiptNumber = r.text("receipt_number");
    s.customerId = r.text("customer_id");
    s.customerName = r.text("customer_name");
    s.customerPhone = r.text("customer_phone");
    s.subtotal = r.number("subtotal");
    s.discountAmount = r.number("discount_amount");
    s.taxAmount = r.number("tax_amount");
    // Only a JSON true counts; the text "true" reads as false.
    s.pricesIncludeTax = r.isTrue("prices_include_tax");
    s.totalAmount = r.number("total_amount");
    s.amountPaid = r.number("amount_paid");
    s.paymentStatus = r.text("payment_status");
    s.status = r.text("status");
    // s.channel still holds its default "pos" here and serves as the fallback for a missing or
    // null value. An empty string that was sent replaces it.
    s.channel = r.text("channel", s.channel);
    s.notes = r.text("notes");
    s.shippingAddress = r.text("shipping_address");
    s.itemCount = r.number("item_count");
    s.paymentMethod = r.text("payment_method");
    // Entries that are no objects are skipped, but an error thrown by an entry's own fromJson()
    // still fails the whole sale.
    s.items = r.records("items", &PosSaleItemRecord::fromJson, api::ListRule::Lenient);
    s.payments = r.records("payments", &PosSalePaymentRecord::fromJson, api::ListRule::Lenient);
    s.createdAt = r.localTime("created_at");
    return s;
}

JsonOut PosSaleItemDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("stock_item_id"), stockItemId);
    out.put(QStringLiteral("item_name"), itemName);
    out.put(QStringLiteral("quantity"), quantity);
    out.put(QStringLiteral("unit_price"), unitPrice);
    out.put(QStringLiteral("serials"), JsonOut::texts(serials));
    return out;
}

// Used both as the whole body of a later payment and as an entry in a new sale. Only the first use
// has its ids completed beforehand.
JsonOut PosSalePaymentDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("method"), method);
    out.put(QStringLiteral("amount"), amount);
    out.put(QStringLiteral("reference"), reference);
    return out;
}

// Ids that are already set are kept, so a draft given a request id can be sent again under the
// same one.
QCoro::Task<PosSalePaymentDraft> PosSalePaymentDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}

JsonOut PosSaleDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("customer_id"), customerId);
    out.put(QStringLiteral("customer_name"), customerName);
    out.put(QStringLiteral("customer_phone"), customerPhone);
    out.put(QStringLiteral("discount_amount"), discountAmount);
    out.put(QStringLiteral("tax_amount"), taxAmount);
    out.put(QStringLiteral("prices_include_tax"), pricesIncludeTax);
    out.put(QStringLiteral("amount_paid"), amountPaid);
    JsonOut itemList = JsonOut::array();
    for (const PosSaleItemDraft& item : items) {
        itemList.append(item.toJson());
    }
    out.put(QStringLiteral("items"), itemList);
    JsonOut paymentList = JsonOut::array();
    // The payments are written as they are; completing the sale's identity does not touch theirs.
    for (const PosSalePaymentDraft& payment : payments) {
        paymentList.append(payment.toJson());
    }
    out.put(QStringLiteral("payments"), paymentList);
    return out;
}

QCoro::Task<PosSaleDraft> PosSaleDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}

JsonOut PosSalePaymentUpdateDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("method"), method);
    out.put(QStringLiteral("amount"), amount);
    out.put(QStringLiteral("reference"), reference);
    // The local time is converted to its UTC instant: 09:00 in a zone three hours ahead is written
    // as 06:00:00.000Z.
    out.put(QStringLiteral("created_at"), api::utcTimestamp(createdAt));
    return out;
}

// The edit page also uses this text as the key for its request id, so a field added here becomes
// part of what identifies a save.
JsonOut PosSaleUpdateDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("customer_id"), customerId);
    out.put(QStringLiteral("customer_name"), customerName);
    out.put(QStringLiteral("customer_phone"), customerPhone);
    out.put(QStringLiteral("discount_amount"), discountAmount);
    out.put(QStringLiteral("tax_amount"), taxAmount);
    out.put(QStringLiteral("prices_include_tax"), pricesIncludeTax);
    // With no payments the key is still written, holding an empty array, so that a ledger emptied
    // by the user is sent as such.
    JsonOut paymentList = JsonOut::array();
    for (const PosSalePaymentUpdateDraft& payment : payments) {
        paymentList.append(payment.toJson());
    }
    out.put(QStringLiteral("payments"), paymentList);
    return out;
}

QCoro::Task<PosSaleUpdateDraft> PosSaleUpdateDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}
