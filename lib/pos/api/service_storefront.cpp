// Orders placed by outside shops through the storefront API: each becomes a
// pending sale of the key's business, matched to a customer by phone.

#include "lib/pos/api/service.hpp"

#include "lib/core/support/limits.hpp"
#include "lib/core/support/text.hpp"
#include "lib/pos/api/amounts.hpp"
#include "lib/pos/api/repository.hpp"
#include "lib/pos/api/step.hpp"

#include <fmt/format.h>

#include <map>

namespace veltmark::pos {

namespace {

namespace events = notifications::events;

/// The product a line names: the item with that id, else the first item
/// (in ascending id) with that code.
const repository::LockedProduct* resolveProduct(const std::vector<repository::LockedProduct>& products,
                                                std::string_view productId) {
    const repository::LockedProduct* byCode = nullptr;
    for (const auto& product : products) {
        if (product.id == productId) {
            return &product;
        }
        if (byCode == nullptr && product.itemCode == productId) {
            byCode = &product;
        }
    }
    return byCode;
}

} // namespace

StorefrontOrderResponse Service::createStorefrontOrder(std::string_view businessId,
                                                       CreateStorefrontOrderRequest r) {
    if (businessId.empty()) {
        refuse("business id is required");
    }
    if (r.items.empty()) {
        throw Error(kEmptyOrder);
    }
    if (r.items.size() > limits::kMaxLines) {
        refuse(fmt::format("order is limited to {} lines", limits::kMaxLines));
    }
    const std::string name = text::trimmed(r.customerName);
    const std::string phone = text::trimmed(r.customerPhone);
    if (name.empty()) {
        throw Error(kCustomerNameRequired);
    }
    if (phone.empty()) {
        throw Error(kCustomerPhoneRequired);
    }
    // An empty product id would match an item that has no code yet.
    std::vector<std::string> productIds;
    for (const CreateStorefrontOrderItem& item : r.items) {
        std::string productId = text::trimmed(item.productId);
        if (productId.empty()) {
            refuse("product id is required");
        }
        if (!amounts::fitsQuantity(item.quantity)) {
            refuse("quantity is too large");
        }
        productIds.push_back(std::move(productId));
    }

    db::Tx tx = step("begin storefront order", [&] { return m_pool->begin(); });
    // The stock rows before the settings row (taken by the order's numbered
    // insert), as a till sale takes them, so an order and a sale of the same
    // items never wait on each other in a circle.
    std::vector<repository::LockedProduct> products = repository::lockOrderItems(tx, businessId, productIds);
    const bool allowOutOfStock = repository::allowsOutOfStock(tx, businessId);
    std::optional<std::string> customerId = repository::findCustomerByPhone(tx, businessId, phone);
    if (!customerId) {
        customerId = repository::insertOrderCustomer(tx, businessId, name, phone, r.customerEmail, r.shippingAddress);
    }

    // Every line is resolved and checked, in the request's order, before any
    // is written; lines of one item count together.
    StorefrontOrderResponse answer;
    std::map<std::string, std::int64_t> orderedMillis;
    double subtotal = 0;
    for (std::size_t i = 0; i < r.items.size(); ++i) {
        const repository::LockedProduct* product = resolveProduct(products, productIds[i]);
        if (product == nullptr) {
            throw Error(fmt::format("item {} not found or inactive: {}", text::quote(r.items[i].productId),
                                    kStockItemNotFound.text),
                        {&kStockItemNotFound});
        }
        // A line of no quantity, as stored at three decimals (0.0004 too),
        // orders one.
        const double quantity = toMillis(r.items[i].quantity) > 0 ? r.items[i].quantity : 1;
        std::int64_t& ordered = orderedMillis[product->id];
        ordered += toMillis(quantity);
        if (ordered > toMillis(product->quantity) && !allowOutOfStock) {
            throw Error(fmt::format("product {} only has {:.0f} in stock: {}", text::quote(product->name),
                                    product->quantity, kInsufficientStock.text),
                        {&kInsufficientStock});
        }
        StorefrontOrderItemResponse line{product->id, product->name, quantity, product->sellingPrice,
                                         product->sellingPrice * quantity};
        subtotal += line.lineTotal;
        if (!amounts::fitsProduct(quantity, product->sellingPrice) || !amounts::fitsMoney(subtotal)) {
            refuse("order total is too large");
        }
        answer.items.push_back(std::move(line));
    }

    // A payment reference, not a method, makes the order paid.
    const bool paid = !text::trim(r.paymentReference).empty();
    repository::NewOrder order{*customerId,
                               name,
                               phone,
                               subtotal,
                               paid ? subtotal : 0.0,
                               std::string(paid ? kPaid : kUnpaid),
                               r.notes,
                               r.shippingAddress};
    repository::InsertedOrder inserted = repository::insertOrder(tx, businessId, order);
    std::optional<repository::OrderPayment> payment;
    if (toCents(order.amountPaid) > 0) {
        std::string method = text::trimmed(r.paymentMethod);
        payment = repository::OrderPayment{method.empty() ? "Online Payment" : method, order.amountPaid,
                                           r.paymentReference};
    }
    repository::writeOrderLines(tx, businessId, inserted, answer.items, payment);

    events::Event e;
    e.BusinessID = std::string(businessId);
    e.Key = "sales.created";
    e.Module = "pos";
    e.Title = "New Online Order";
    e.Body = fmt::format("Order {} from {} for UGX {:.0f} received.", inserted.receiptNumber, name, subtotal);
    e.Route = "pos:sale:" + inserted.id;
    e.Payload["sale_id"] = inserted.id;
    e.Payload["receipt_number"] = inserted.receiptNumber;
    e.Payload["total_amount"] = subtotal;
    e.Payload["channel"] = std::string(kChannelStorefront);
    events::CreateInTx(tx, e);
    step("commit storefront order", [&] { tx.commit(); });

    answer.id = inserted.id;
    answer.receiptNumber = inserted.receiptNumber;
    answer.customerName = name;
    answer.customerPhone = phone;
    answer.shippingAddress = r.shippingAddress;
    answer.subtotal = subtotal;
    answer.taxAmount = 0;
    answer.totalAmount = subtotal;
    answer.status = std::string(kStatusPending);
    answer.paymentStatus = order.paymentStatus;
    answer.createdAt = inserted.createdAt;
    return answer;
}

StorefrontOrderResponse Service::getStorefrontOrder(std::string_view businessId, std::string_view identifier) {
    std::string id = text::trimmed(identifier);
    if (businessId.empty() || id.empty()) {
        refuse("order identifier is required");
    }
    auto order = repository::findStorefrontOrder(*m_pool, businessId, id);
    if (!order) {
        throw Error(kSaleNotFound);
    }
    return std::move(*order);
}

} // namespace veltmark::pos
