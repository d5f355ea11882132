#pragma once

// The records of the purchasing module: the purchase order as every answer
// carries it, with its lines, payments and computed totals; the bodies of
// the writes; and the error values the module answers with.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::purchasing {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidPurchaseInput{"invalid purchase input"};
inline constexpr ErrorKind kInvalidPurchaseReceive{"invalid purchase receive"};
inline constexpr ErrorKind kPurchaseAlreadyReceived{"purchase order already received"};
inline constexpr ErrorKind kPurchaseNotFound{"purchase order not found"};

// Statuses the module sets itself.
inline constexpr std::string_view kStatusDraft = "Draft";
inline constexpr std::string_view kStatusReceived = "Received";
inline constexpr std::string_view kStatusDeleted = "Deleted";
inline constexpr std::string_view kPaymentUnpaid = "Unpaid";

/// One stored line of an order.
struct PurchaseItem {
    std::string id;
    std::string stockItemId; // empty when not linked
    std::string itemName;
    std::string brand;
    std::string category;
    std::string trackingType;
    double quantity = 0;
    double unitCost = 0;
    double lineTotal = 0;
};

/// One stored payment to the supplier.
struct PurchasePayment {
    std::string id;
    std::string paymentDate; // "YYYY-MM-DD", empty when none
    std::string method;
    std::string reference;
    double amount = 0;
};

/// A purchase order as every answer of the module carries it.
struct PurchaseOrder {
    std::string id;
    std::string orderNumber;
    std::string businessId; // left out of the JSON when empty
    std::string supplierId; // left out when empty
    std::string supplierName;
    std::string reference;
    std::string expectedDate; // "YYYY-MM-DD", empty when none
    double deliveryFee = 0;
    std::string notes;
    std::string status;
    std::string paymentStatus;
    int itemCount = 0;
    double totalUnits = 0;
    double subtotal = 0;
    double amountPaid = 0;
    double total = 0;
    double balanceDue = 0;
    std::vector<PurchaseItem> items;
    std::vector<PurchasePayment> payments;
    std::optional<timefmt::TimePoint> receivedAt;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

struct PurchaseItemDraft {
    std::string stockItemId;
    std::string itemName;
    std::string brand;
    std::string category;
    std::string trackingType;
    double quantity = 0;
    double unitCost = 0;
};

struct PurchasePaymentDraft {
    std::string paymentDate;
    std::string method;
    std::string reference;
    double amount = 0;
};

/// The body of a create and of an update.
struct PurchaseDraft {
    std::string requestId;
    std::string deviceId;
    std::string supplierId;
    std::string supplierName;
    std::string reference;
    std::string expectedDate;
    double deliveryFee = 0;
    std::string notes;
    std::string status;
    std::string paymentStatus;
    std::vector<PurchaseItemDraft> items;
    std::vector<PurchasePaymentDraft> payments;
};

struct ReceivePurchaseItem {
    std::string purchaseItemId;
    std::vector<std::string> serials;
};

/// The body of a receipt.
struct ReceivePurchaseRequest {
    std::string requestId;
    std::string deviceId;
    std::vector<ReceivePurchaseItem> items;
};

// Answers. A stored date is written as midnight UTC of its day.
json::Value toJson(const PurchaseOrder& order);
json::Value toJson(const PurchaseItem& item);
json::Value toJson(const PurchasePayment& payment);

/// A stored answer read back for a repeated write; throws `json::BindError`.
PurchaseOrder purchaseOrderFromJson(const json::Value& value);

// Boost.JSON conversions, through which the idempotency store keeps answers.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const PurchaseOrder& order);
PurchaseOrder tag_invoke(boost::json::value_to_tag<PurchaseOrder>, const json::Value& value);

// Request bodies: absent keys and nulls read as zero values, a value of the
// wrong type throws `json::BindError`.
PurchaseDraft readPurchaseDraft(const json::Reader& body);
ReceivePurchaseRequest readReceivePurchaseRequest(const json::Reader& body);

} // namespace veltmark::purchasing
