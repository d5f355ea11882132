#pragma once

// The records of the sales module: the sale as the back end answers it, with
// its lines and payments; the bodies of the till's writes; the storefront's
// order records; and the error values the module answers with.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::pos {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidSaleInput{"invalid sale input"};
inline constexpr ErrorKind kSaleNotFound{"sale not found"};
inline constexpr ErrorKind kStockItemNotFound{"stock item not found"};
inline constexpr ErrorKind kInsufficientStock{"insufficient stock"};
inline constexpr ErrorKind kCustomerRequired{"customer is required for credit sales"};
inline constexpr ErrorKind kEmptyOrder{"order must contain at least one item"};
inline constexpr ErrorKind kCustomerNameRequired{"customer name is required"};
inline constexpr ErrorKind kCustomerPhoneRequired{"customer phone is required"};

// Payment statuses.
inline constexpr std::string_view kUnpaid = "Unpaid";
inline constexpr std::string_view kPartial = "Partial";
inline constexpr std::string_view kPaid = "Paid";

// Sale statuses and channels the module writes itself.
inline constexpr std::string_view kStatusCompleted = "Completed";
inline constexpr std::string_view kStatusPending = "Pending";
inline constexpr std::string_view kStatusDeleted = "Deleted";
inline constexpr std::string_view kChannelPos = "pos";
inline constexpr std::string_view kChannelStorefront = "storefront";

/// One line of a sale.
struct SaleItem {
    std::string id;
    std::string stockItemId; // empty once the stock item's row is gone
    std::string itemName;
    double quantity = 0;
    double unitPrice = 0;
    double lineTotal = 0;
    std::vector<std::string> serials;
};

/// One payment of a sale.
struct SalePayment {
    std::string id;
    std::string method;
    double amount = 0;
    std::string reference;
    timefmt::TimePoint createdAt{};
};

/// A sale as every sales read and write answers it.
struct Sale {
    std::string id;
    std::string businessId; // left out of the JSON when empty
    std::string customerId;
    std::string customerName;
    std::string customerPhone;
    std::string receiptNumber;
    double subtotal = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    double totalAmount = 0;
    double amountPaid = 0;
    double changeDue = 0;
    std::string paymentStatus;
    std::string status;
    std::string channel;
    std::string notes;
    std::string shippingAddress;
    double itemCount = 0;
    std::string paymentMethod;
    std::vector<SaleItem> items;
    std::vector<SalePayment> payments;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

/// A sale read for its answer. A sale with more lines than one write may
/// carry (kept from before writes were bounded) comes without them and with
/// `linesRead` false: its lines are written into the answer as they are read.
struct SaleRead {
    Sale sale;
    bool linesRead = true;
};

/// The identity of a write (the idempotency claim).
struct WriteIdentity {
    std::string requestId;
    std::string deviceId;
};

struct CreateSaleItem {
    std::string stockItemId;
    std::string itemName; // shown in the cart; the stored line takes the item's own name
    double quantity = 0;
    double unitPrice = 0;
    std::vector<std::string> serials;
};

struct CreateSalePayment {
    std::string method;
    double amount = 0;
    std::string reference;
};

struct CreateSaleRequest {
    WriteIdentity identity;
    std::string customerId;
    std::string customerName;
    std::string customerPhone;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    double amountPaid = 0;
    std::vector<CreateSaleItem> items;
    std::vector<CreateSalePayment> payments;
};

struct UpdateSalePayment {
    std::string method;
    double amount = 0;
    std::string reference;
    std::optional<timefmt::TimePoint> createdAt; // absent or null: now
};

/// An edit: customer, discount, tax and the complete list of payments; the
/// lines never change.
struct UpdateSaleRequest {
    WriteIdentity identity;
    std::string customerId;
    std::string customerName;
    std::string customerPhone;
    double discountAmount = 0;
    double taxAmount = 0;
    bool pricesIncludeTax = false;
    std::vector<UpdateSalePayment> payments;
};

struct RecordSalePaymentRequest {
    WriteIdentity identity;
    std::string method;
    double amount = 0;
    std::string reference;
};

struct UpdateSaleStatusRequest {
    std::string status; // required and non-empty as sent
};

struct CreateStorefrontOrderItem {
    std::string productId; // a stock item's id or its item code
    double quantity = 0;
};

struct CreateStorefrontOrderRequest {
    std::string customerName;
    std::string customerEmail;
    std::string customerPhone;
    std::string shippingAddress;
    std::string notes;
    std::vector<CreateStorefrontOrderItem> items;
    std::string paymentMethod;
    std::string paymentReference;
};

struct StorefrontOrderItemResponse {
    std::string productId;
    std::string itemName;
    double quantity = 0;
    double unitPrice = 0;
    double lineTotal = 0;
};

struct StorefrontOrderResponse {
    std::string id;
    std::string receiptNumber;
    std::string customerName;
    std::string customerPhone;
    std::string shippingAddress;
    double subtotal = 0;
    double taxAmount = 0;
    double totalAmount = 0;
    std::string status;
    std::string paymentStatus;
    std::vector<StorefrontOrderItemResponse> items;
    timefmt::TimePoint createdAt{};
};

// Answers.
json::Value toJson(const Sale& sale);
json::Value toJson(const SaleItem& item);
json::Value toJson(const SalePayment& payment);
json::Value toJson(const StorefrontOrderResponse& order);

/// A stored answer read back for a repeated write; throws `json::BindError`.
Sale saleFromJson(const json::Value& value);

// Boost.JSON conversions, through which the idempotency store keeps answers.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Sale& sale);
Sale tag_invoke(boost::json::value_to_tag<Sale>, const json::Value& value);

// Request bodies: absent keys and nulls read as zero values, a value of the
// wrong type throws `json::BindError`.
CreateSaleRequest readCreateSaleRequest(const json::Reader& body);
UpdateSaleRequest readUpdateSaleRequest(const json::Reader& body);
RecordSalePaymentRequest readRecordSalePaymentRequest(const json::Reader& body);
/// Also throws `json::BindError` when "status" is absent or empty.
UpdateSaleStatusRequest readUpdateSaleStatusRequest(const json::Reader& body);
CreateStorefrontOrderRequest readCreateStorefrontOrderRequest(const json::Reader& body);

} // namespace veltmark::pos
