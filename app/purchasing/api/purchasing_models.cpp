/*
 * Converts purchase orders between the back end's JSON and the program's structs. Reading goes
 * from the order down, with the same reader applied to each line and payment in its lists. Writing
 * works the other way: each draft builds its own JSON object, and the order draft collects those
 * of its lines and payments. A draft's identity is filled in by a separate awaited step that
 * yields a new draft, and it is that one which should be sent.
 */
#include "app/purchasing/api/purchasing_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

namespace {

// Passes the date on without changing its zone, so the day sent is the one the date itself shows;
// no date gives empty text.
QString ownDay(const std::optional<QDateTime>& date) {
    return date ? api::apiDate(*date) : QString();
}

} // namespace

PurchaseItemRecord PurchaseItemRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    PurchaseItemRecord item;
    item.id = r.text("id");
    item.stockItemId = r.text("stock_item_id");
    item.itemName = r.text("item_name");
    item.brand = r.text("brand");
    item.category = r.text("category");
    // The field's own default is passed as the fallback, so "bulk" is stated only in the struct.
    item.trackingType = r.text("tracking_type", item.trackingType);
    item.quantity = r.number("quantity");
    item.unitCost = r.number("unit_cost");
    item.lineTotal = r.number("line_total");
    return item;
}

PurchasePaymentRecord PurchasePaymentRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    // The id is not kept in the record; this call is here for its check alone.
    r.expectText("id");
    PurchasePaymentRecord payment;
    payment.paymentDate = r.time("payment_date");
    payment.method = r.text("method");
    payment.reference = r.text("reference");
    payment.amount = r.number("amount");
    return payment;
}

QString PurchaseOrderRecord::displayId() const {
    return api::displayId(orderNumber, QStringLiteral("PO-"), id);
}

// Starts from a default record and reads all keys the same way for list and single answers, so an
// answer without lines or payments gives empty lists.
PurchaseOrderRecord PurchaseOrderRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    PurchaseOrderRecord o;
    o.id = r.text("id");
    o.orderNumber = r.text("order_number");
    o.supplierName = r.text("supplier_name");
    o.reference = r.text("reference");
    o.expectedDate = r.time("expected_date");
    o.deliveryFee = r.number("delivery_fee");
    o.notes = r.text("notes");
    // As with the tracking type, the fallback is the value the struct already holds: "Draft" here
    // and "Unpaid" below.
    o.status = r.text("status", o.status);
    o.paymentStatus = r.text("payment_status", o.paymentStatus);
    o.itemCount = r.integer("item_count");
    o.totalUnits = r.number("total_units");
    // The sums are taken as sent. Nothing here works them out again or checks that they agree with
    // the lines.
    o.subtotal = r.number("subtotal");
    o.amountPaid = r.number("amount_paid");
    o.total = r.number("total");
    o.balanceDue = r.number("balance_due");
    // Each entry goes through the line reader; an items value that is not a list fails the whole
    // order.
    o.items = r.records("items", &PurchaseItemRecord::fromJson);
    o.payments = r.records("payments", &PurchasePaymentRecord::fromJson);
    o.createdAt = r.time("created_at");
    o.updatedAt = r.time("updated_at");
    return o;
}

// Puts every key even when its value is empty. The order of these calls is the order of the keys,
// which the tests compare.
JsonOut PurchaseItemDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("stock_item_id"), stockItemId);
    out.put(QStringLiteral("item_name"), itemName);
    out.put(QStringLiteral("brand"), brand);
    out.put(QStringLiteral("category"), category);
    out.put(QStringLiteral("tracking_type"), trackingType);
    out.put(QStringLiteral("quantity"), quantity);
    out.put(QStringLiteral("unit_cost"), unitCost);
    return out;
}

JsonOut PurchasePaymentDraft::toJson() const {
    JsonOut out = JsonOut::object();
    // The payment's time of day is lost here, as only the day is sent.
    out.put(QStringLiteral("payment_date"), ownDay(paymentDate));
    out.put(QStringLiteral("method"), method);
    out.put(QStringLiteral("reference"), reference);
    out.put(QStringLiteral("amount"), amount);
    return out;
}

// The two ids at the top are empty unless they were set or the draft came from
// withLocalIdentity().
JsonOut PurchaseDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("supplier_name"), supplierName);
    out.put(QStringLiteral("reference"), reference);
    out.put(QStringLiteral("expected_date"), ownDay(expectedDate));
    out.put(QStringLiteral("delivery_fee"), deliveryFee);
    out.put(QStringLiteral("notes"), notes);
    out.put(QStringLiteral("status"), status);
    out.put(QStringLiteral("payment_status"), paymentStatus);
    // The list is filled before it is put under its key, so the result does not depend on whether
    // put copies it. A draft without lines still sends the key.
    JsonOut itemList = JsonOut::array();
    for (const PurchaseItemDraft& item : items) {
        itemList.append(item.toJson());
    }
    out.put(QStringLiteral("items"), itemList);
    JsonOut paymentList = JsonOut::array();
    for (const PurchasePaymentDraft& payment : payments) {
        paymentList.append(payment.toJson());
    }
    out.put(QStringLiteral("payments"), paymentList);
    return out;
}

// Leaves this draft unchanged; the caller has to await the task and send the draft it returns.
QCoro::Task<PurchaseDraft> PurchaseDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}

// The line is named by the id read into PurchaseItemRecord, not by its stock item. The serials go
// out as a plain list of texts, such as ["SN1","SN2"].
JsonOut PurchaseReceiveItemDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("purchase_item_id"), purchaseItemId);
    out.put(QStringLiteral("serials"), JsonOut::texts(serials));
    return out;
}

// Follows the same pattern as the order draft, with the identity first and then one object per
// line.
JsonOut PurchaseReceiveDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    JsonOut list = JsonOut::array();
    for (const PurchaseReceiveItemDraft& item : items) {
        list.append(item.toJson());
    }
    out.put(QStringLiteral("items"), list);
    return out;
}

// Like the order draft, this yields a new draft and does not fill in the one it is called on.
QCoro::Task<PurchaseReceiveDraft> PurchaseReceiveDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}
