/*
 * Converts between the sales module's records and JSON. The `toJson` overloads write answers, the
 * `read...Request` functions turn a bound body into a request, and `saleFromJson` rebuilds a sale
 * from what `toJson` wrote. The readers check shape only: a malformed time or an empty status
 * throws `json::BindError`, while amounts and names pass unchecked to the service. Keys are plain
 * text repeated on the writing and the reading side, so a change to one has to be made in the
 * other.
 */
#include "lib/pos/api/models.hpp"

#include <fmt/format.h>

namespace veltmark::pos {

namespace {

json::Array textArray(const std::vector<std::string>& texts) {
    json::Array out;
    out.reserve(texts.size());
    for (const auto& t : texts) {
        out.emplace_back(t);
    }
    return out;
}

// `toJson` is chosen by the type of the record, so this works for any type that has an overload
// returning a JSON value.
template <typename T>
json::Array recordArray(const std::vector<T>& records) {
    json::Array out;
    out.reserve(records.size());
    for (const auto& r : records) {
        out.push_back(toJson(r));
    }
    return out;
}

/// A time key that must hold RFC 3339 text; absent or null gives nothing.
std::optional<timefmt::TimePoint> optTime(const json::Reader& r, std::string_view key) {
    std::optional<std::string> text = r.optString(key);
    if (!text) {
        return std::nullopt;
    }
    auto t = timefmt::parseRfc3339(*text);
    if (!t) {
        // Text that is present but does not parse is an error and not "no time". "2025-01-31"
        // fails here because it lacks the time and zone.
        throw json::BindError(fmt::format("{} is not an RFC 3339 time", key));
    }
    return t;
}

// An absent or null time does not throw; it becomes a default `TimePoint`. Only text that fails to
// parse is refused. Use `optTime` where the caller must tell "not given" apart.
timefmt::TimePoint requiredTime(const json::Reader& r, std::string_view key) {
    return optTime(r, key).value_or(timefmt::TimePoint{});
}

// Used by the bodies of create, edit and payment. The delete route builds the same pair from
// headers.
WriteIdentity readIdentity(const json::Reader& r) {
    return WriteIdentity{r.string("request_id"), r.string("device_id")};
}

// Reads the keys that `toJson(SaleItem)` writes. A field added to one side only would be lost on
// the way through JSON.
SaleItem saleItemFromJson(const json::Reader& r) {
    SaleItem item;
    item.id = r.string("id");
    item.stockItemId = r.string("stock_item_id");
    item.itemName = r.string("item_name");
    item.quantity = r.number("quantity");
    item.unitPrice = r.number("unit_price");
    item.lineTotal = r.number("line_total");
    item.serials = r.strings("serials");
    return item;
}

SalePayment salePaymentFromJson(const json::Reader& r) {
    SalePayment p;
    p.id = r.string("id");
    p.method = r.string("method");
    p.amount = r.number("amount");
    p.reference = r.string("reference");
    p.createdAt = requiredTime(r, "created_at");
    return p;
}

} // namespace

json::Value toJson(const SaleItem& item) {
    json::Object o;
    o["id"] = item.id;
    o["stock_item_id"] = item.stockItemId;
    o["item_name"] = item.itemName;
    o["quantity"] = item.quantity;
    o["unit_price"] = item.unitPrice;
    o["line_total"] = item.lineTotal;
    o["serials"] = textArray(item.serials);
    return o;
}

json::Value toJson(const SalePayment& p) {
    json::Object o;
    o["id"] = p.id;
    o["method"] = p.method;
    o["amount"] = p.amount;
    o["reference"] = p.reference;
    o["created_at"] = timefmt::rfc3339(p.createdAt);
    return o;
}

json::Value toJson(const Sale& s) {
    json::Object o;
    o["id"] = s.id;
    // The key is left out when the sale carries no business id. Other empty texts are still
    // written, so a client finds those keys present.
    if (!s.businessId.empty()) {
        o["business_id"] = s.businessId;
    }
    o["customer_id"] = s.customerId;
    o["customer_name"] = s.customerName;
    o["customer_phone"] = s.customerPhone;
    o["receipt_number"] = s.receiptNumber;
    o["subtotal"] = s.subtotal;
    o["discount_amount"] = s.discountAmount;
    o["tax_amount"] = s.taxAmount;
    o["prices_include_tax"] = s.pricesIncludeTax;
    o["total_amount"] = s.totalAmount;
    o["amount_paid"] = s.amountPaid;
    o["change_due"] = s.changeDue;
    o["payment_status"] = s.paymentStatus;
    o["status"] = s.status;
    o["channel"] = s.channel;
    o["notes"] = s.notes;
    o["shipping_address"] = s.shippingAddress;
    // `Handler::getSale` removes `item_count` and `items` by these exact names when it writes the
    // lines separately, so a rename has to reach it too.
    o["item_count"] = s.itemCount;
    o["payment_method"] = s.paymentMethod;
    o["items"] = recordArray(s.items);
    o["payments"] = recordArray(s.payments);
    o["created_at"] = timefmt::rfc3339(s.createdAt);
    o["updated_at"] = timefmt::rfc3339(s.updatedAt);
    return o;
}

// Writes less than a sale does: payments, the amount paid, the discount and the business id are
// not shown to the shop's customer.
json::Value toJson(const StorefrontOrderResponse& order) {
    json::Array items;
    items.reserve(order.items.size());
    for (const auto& line : order.items) {
        json::Object o;
        // The storefront calls the item `product_id`, the same key its order request uses, where a
        // sale line says `stock_item_id`.
        o["product_id"] = line.productId;
        o["item_name"] = line.itemName;
        o["quantity"] = line.quantity;
        o["unit_price"] = line.unitPrice;
        o["line_total"] = line.lineTotal;
        items.emplace_back(std::move(o));
    }
    json::Object o;
    o["id"] = order.id;
    o["receipt_number"] = order.receiptNumber;
    o["customer_name"] = order.customerName;
    o["customer_phone"] = order.customerPhone;
    o["shipping_address"] = order.shippingAddress;
    o["subtotal"] = order.subtotal;
    o["tax_amount"] = order.taxAmount;
    o["total_amount"] = order.totalAmount;
    o["status"] = order.status;
    o["payment_status"] = order.paymentStatus;
    o["items"] = std::move(items);
    o["created_at"] = timefmt::rfc3339(order.createdAt);
    return o;
}

// The reverse of `toJson(Sale)`. Totals, change and status are taken as written and not computed
// again, so a sale read back shows what was stored. A missing `business_id` reads as empty, which
// matches its being left out on writing.
Sale saleFromJson(const json::Value& value) {
    json::Reader r(value);
    Sale s;
    s.id = r.string("id");
    s.businessId = r.string("business_id");
    s.customerId = r.string("customer_id");
    s.customerName = r.string("customer_name");
    s.customerPhone = r.string("customer_phone");
    s.receiptNumber = r.string("receipt_number");
    s.subtotal = r.number("subtotal");
    s.discountAmount = r.number("discount_amount");
    s.taxAmount = r.number("tax_amount");
    s.pricesIncludeTax = r.boolean("prices_include_tax");
    s.totalAmount = r.number("total_amount");
    s.amountPaid = r.number("amount_paid");
    s.changeDue = r.number("change_due");
    s.paymentStatus = r.string("payment_status");
    s.status = r.string("status");
    s.channel = r.string("channel");
    s.notes = r.string("notes");
    s.shippingAddress = r.string("shipping_address");
    s.itemCount = r.number("item_count");
    s.paymentMethod = r.string("payment_method");
    for (const json::Reader& item : r.objects("items")) {
        s.items.push_back(saleItemFromJson(item));
    }
    for (const json::Reader& payment : r.objects("payments")) {
        s.payments.push_back(salePaymentFromJson(payment));
    }
    s.createdAt = requiredTime(r, "created_at");
    s.updatedAt = requiredTime(r, "updated_at");
    return s;
}

// Boost.JSON finds this overload and the next through the type `Sale`, which lets its `value_from`
// and `value_to` convert a sale. They have to stay in the namespace of `Sale` to be found.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Sale& sale) {
    out = toJson(sale);
}

Sale tag_invoke(boost::json::value_to_tag<Sale>, const json::Value& value) {
    return saleFromJson(value);
}

// Negative or zero amounts are not refused here; the service does that and names the field in its
// message.
CreateSaleRequest readCreateSaleRequest(const json::Reader& body) {
    CreateSaleRequest req;
    req.identity = readIdentity(body);
    req.customerId = body.string("customer_id");
    req.customerName = body.string("customer_name");
    req.customerPhone = body.string("customer_phone");
    req.discountAmount = body.number("discount_amount");
    req.taxAmount = body.number("tax_amount");
    req.pricesIncludeTax = body.boolean("prices_include_tax");
    req.amountPaid = body.number("amount_paid");
    for (const json::Reader& r : body.objects("items")) {
        // The values are matched by position, so their order must follow the members of
        // `CreateSaleItem`. No line total is read from the client, only quantity and unit price.
        req.items.push_back(CreateSaleItem{r.string("stock_item_id"), r.string("item_name"), r.number("quantity"),
                                           r.number("unit_price"), r.strings("serials")});
    }
    for (const json::Reader& r : body.objects("payments")) {
        req.payments.push_back(CreateSalePayment{r.string("method"), r.number("amount"), r.string("reference")});
    }
    return req;
}

// An edit reads neither items nor `amount_paid`: the lines of the sale stay, and what was paid
// follows from the payments. An absent list reads as empty and so removes the payments.
UpdateSaleRequest readUpdateSaleRequest(const json::Reader& body) {
    UpdateSaleRequest req;
    req.identity = readIdentity(body);
    req.customerId = body.string("customer_id");
    req.customerName = body.string("customer_name");
    req.customerPhone = body.string("customer_phone");
    req.discountAmount = body.number("discount_amount");
    req.taxAmount = body.number("tax_amount");
    req.pricesIncludeTax = body.boolean("prices_include_tax");
    for (const json::Reader& r : body.objects("payments")) {
        // The time stays optional, so the service can tell a payment that keeps its time from one
        // that takes the time of the edit.
        req.payments.push_back(UpdateSalePayment{r.string("method"), r.number("amount"), r.string("reference"),
                                                 optTime(r, "created_at")});
    }
    return req;
}

RecordSalePaymentRequest readRecordSalePaymentRequest(const json::Reader& body) {
    RecordSalePaymentRequest req;
    req.identity = readIdentity(body);
    req.method = body.string("method");
    req.amount = body.number("amount");
    req.reference = body.string("reference");
    return req;
}

UpdateSaleStatusRequest readUpdateSaleStatusRequest(const json::Reader& body) {
    UpdateSaleStatusRequest req{body.string("status")};
    // An absent key reads as empty too, so both end here. A status of blanks passes and is refused
    // by the service after trimming.
    if (req.status.empty()) {
        throw json::BindError("status is required");
    }
    return req;
}

CreateStorefrontOrderRequest readCreateStorefrontOrderRequest(const json::Reader& body) {
    CreateStorefrontOrderRequest req;
    req.customerName = body.string("customer_name");
    req.customerEmail = body.string("customer_email");
    req.customerPhone = body.string("customer_phone");
    req.shippingAddress = body.string("shipping_address");
    req.notes = body.string("notes");
    for (const json::Reader& r : body.objects("items")) {
        // Only the product and the quantity are taken. A price sent by the shop's customer is
        // ignored.
        req.items.push_back(CreateStorefrontOrderItem{r.string("product_id"), r.number("quantity")});
    }
    req.paymentMethod = body.string("payment_method");
    req.paymentReference = body.string("payment_reference");
    return req;
}

} // namespace veltmark::pos
