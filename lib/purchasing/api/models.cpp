/*
 * Converts purchasing records to and from JSON. Orders are written by `toJson` and read back by
 * `purchaseOrderFromJson`; the two `tag_invoke` overloads expose that pair to Boost.JSON. The two
 * must stay in step, because a key known to only one of them is lost when a stored answer is
 * replayed. Request bodies take a separate path through the `read...` functions, which check JSON
 * types only and leave dates as the text that was sent.
 */
#include "lib/purchasing/api/models.hpp"

#include "lib/core/json/times.hpp"

#include <fmt/format.h>

namespace veltmark::purchasing {

namespace {

/// The time under `key` of a stored answer; nothing when absent or null.
std::optional<timefmt::TimePoint> storedTime(const json::Reader& r, std::string_view key) {
    // Absence and bad text differ: a missing key gives nothing, while text that does not parse
    // throws and so makes the whole stored answer unreadable.
    std::optional<std::string> text = r.optString(key);
    if (!text) {
        return std::nullopt;
    }
    auto t = timefmt::parseRfc3339(*text);
    if (!t) {
        throw json::BindError(fmt::format("{} is not an RFC 3339 time", key));
    }
    return t;
}

PurchaseItem itemFromJson(const json::Reader& r) {
    PurchaseItem item;
    item.id = r.string("id");
    item.stockItemId = r.string("stock_item_id");
    item.itemName = r.string("item_name");
    item.brand = r.string("brand");
    item.category = r.string("category");
    item.trackingType = r.string("tracking_type");
    item.quantity = r.number("quantity");
    item.unitCost = r.number("unit_cost");
    item.lineTotal = r.number("line_total");
    return item;
}

PurchasePayment paymentFromJson(const json::Reader& r) {
    PurchasePayment p;
    p.id = r.string("id");
    // Undoes `dayAtMidnight`: "2025-03-01T00:00:00Z" becomes "2025-03-01" again, the form the
    // record keeps.
    p.paymentDate = json::day(r, "payment_date");
    p.method = r.string("method");
    p.reference = r.string("reference");
    p.amount = r.number("amount");
    return p;
}

} // namespace

json::Value toJson(const PurchaseItem& item) {
    json::Object o;
    o["id"] = item.id;
    // An unlinked line has no "stock_item_id" key rather than an empty string; `itemFromJson`
    // reads the missing key back as empty.
    if (!item.stockItemId.empty()) {
        o["stock_item_id"] = item.stockItemId;
    }
    o["item_name"] = item.itemName;
    o["brand"] = item.brand;
    o["category"] = item.category;
    o["tracking_type"] = item.trackingType;
    o["quantity"] = item.quantity;
    o["unit_cost"] = item.unitCost;
    o["line_total"] = item.lineTotal;
    return o;
}

json::Value toJson(const PurchasePayment& p) {
    json::Object o;
    o["id"] = p.id;
    if (!p.paymentDate.empty()) {
        o["payment_date"] = json::dayAtMidnight(p.paymentDate);
    }
    o["method"] = p.method;
    o["reference"] = p.reference;
    o["amount"] = p.amount;
    return o;
}

// A replayed order is read into a record and written again here, so it repeats the first answer
// only if the result depends on nothing but the record's fields.
json::Value toJson(const PurchaseOrder& order) {
    json::Object o;
    o["id"] = order.id;
    o["order_number"] = order.orderNumber;
    if (!order.businessId.empty()) {
        o["business_id"] = order.businessId;
    }
    if (!order.supplierId.empty()) {
        o["supplier_id"] = order.supplierId;
    }
    o["supplier_name"] = order.supplierName;
    o["reference"] = order.reference;
    if (!order.expectedDate.empty()) {
        o["expected_date"] = json::dayAtMidnight(order.expectedDate);
    }
    o["delivery_fee"] = order.deliveryFee;
    o["notes"] = order.notes;
    o["status"] = order.status;
    o["payment_status"] = order.paymentStatus;
    // Taken from its own field, not from `items.size()`, so an order carried without its lines, as
    // in the list, still tells how many it has.
    o["item_count"] = order.itemCount;
    o["total_units"] = order.totalUnits;
    o["subtotal"] = order.subtotal;
    o["amount_paid"] = order.amountPaid;
    o["total"] = order.total;
    o["balance_due"] = order.balanceDue;
    // Without lines the key is left out, not written as an empty array, so clients must accept its
    // absence. Payments below follow the same rule.
    if (!order.items.empty()) {
        json::Array items;
        for (const PurchaseItem& item : order.items) {
            items.push_back(toJson(item));
        }
        o["items"] = std::move(items);
    }
    if (!order.payments.empty()) {
        json::Array payments;
        for (const PurchasePayment& p : order.payments) {
            payments.push_back(toJson(p));
        }
        o["payments"] = std::move(payments);
    }
    if (order.receivedAt) {
        o["received_at"] = timefmt::rfc3339(*order.receivedAt);
    }
    o["created_at"] = timefmt::rfc3339(order.createdAt);
    o["updated_at"] = timefmt::rfc3339(order.updatedAt);
    return o;
}

// Reads back what `toJson` writes. Keys left out there come back as empty strings, empty vectors
// or no time, so writing the result again leaves out the same keys.
PurchaseOrder purchaseOrderFromJson(const json::Value& value) {
    json::Reader r(value);
    PurchaseOrder o;
    o.id = r.string("id");
    o.orderNumber = r.string("order_number");
    o.businessId = r.string("business_id");
    o.supplierId = r.string("supplier_id");
    o.supplierName = r.string("supplier_name");
    o.reference = r.string("reference");
    o.expectedDate = json::day(r, "expected_date");
    o.deliveryFee = r.number("delivery_fee");
    o.notes = r.string("notes");
    o.status = r.string("status");
    o.paymentStatus = r.string("payment_status");
    o.itemCount = static_cast<int>(r.integer("item_count"));
    o.totalUnits = r.number("total_units");
    o.subtotal = r.number("subtotal");
    o.amountPaid = r.number("amount_paid");
    o.total = r.number("total");
    o.balanceDue = r.number("balance_due");
    for (const json::Reader& item : r.objects("items")) {
        o.items.push_back(itemFromJson(item));
    }
    for (const json::Reader& payment : r.objects("payments")) {
        o.payments.push_back(paymentFromJson(payment));
    }
    o.receivedAt = storedTime(r, "received_at");
    // A missing time becomes the default time point instead of an error, since these two fields,
    // unlike `receivedAt`, cannot be empty.
    o.createdAt = storedTime(r, "created_at").value_or(timefmt::TimePoint{});
    o.updatedAt = storedTime(r, "updated_at").value_or(timefmt::TimePoint{});
    return o;
}

// Boost.JSON finds this overload and the next by argument-dependent lookup, so they must stay in
// the namespace of `PurchaseOrder`.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const PurchaseOrder& order) {
    out = toJson(order);
}

PurchaseOrder tag_invoke(boost::json::value_to_tag<PurchaseOrder>, const json::Value& value) {
    return purchaseOrderFromJson(value);
}

PurchaseDraft readPurchaseDraft(const json::Reader& body) {
    PurchaseDraft d;
    d.requestId = body.string("request_id");
    d.deviceId = body.string("device_id");
    d.supplierId = body.string("supplier_id");
    d.supplierName = body.string("supplier_name");
    d.reference = body.string("reference");
    // Kept as text, with no parsing here. A wrong type fails binding as "invalid_request", while a
    // bad day such as "2025-02-29" passes and is refused later as "invalid_input".
    d.expectedDate = body.string("expected_date");
    d.deliveryFee = body.number("delivery_fee");
    d.notes = body.string("notes");
    d.status = body.string("status");
    d.paymentStatus = body.string("payment_status");
    for (const json::Reader& r : body.objects("items")) {
        // The values fill the struct by position. The first five are all strings, so reordering
        // the fields of `PurchaseItemDraft` would still compile and silently swap them.
        d.items.push_back(PurchaseItemDraft{r.string("stock_item_id"), r.string("item_name"), r.string("brand"),
                                            r.string("category"), r.string("tracking_type"), r.number("quantity"),
                                            r.number("unit_cost")});
    }
    for (const json::Reader& r : body.objects("payments")) {
        // Also filled by position: day, method, reference, then amount.
        d.payments.push_back(PurchasePaymentDraft{r.string("payment_date"), r.string("method"),
                                                  r.string("reference"), r.number("amount")});
    }
    return d;
}

ReceivePurchaseRequest readReceivePurchaseRequest(const json::Reader& body) {
    ReceivePurchaseRequest req;
    req.requestId = body.string("request_id");
    req.deviceId = body.string("device_id");
    for (const json::Reader& r : body.objects("items")) {
        // An item without serials is still kept, with an empty list, so later code sees each line
        // the client named.
        req.items.push_back(ReceivePurchaseItem{r.string("purchase_item_id"), r.strings("serials")});
    }
    return req;
}

} // namespace veltmark::purchasing
