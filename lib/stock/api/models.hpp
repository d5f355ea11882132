#pragma once

// The records of the stock module, the error values it answers with, and the
// vocabulary every writer of stock shares: tracking types, item statuses and
// movement types with the sign of their quantity.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::stock {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidStockInput{"invalid stock input"};
inline constexpr ErrorKind kStockItemNotFound{"stock item not found"};
inline constexpr ErrorKind kStockMovementNotFound{"stock movement not found"};

// Tracking types.
inline constexpr std::string_view kTrackingBulk = "bulk";
inline constexpr std::string_view kTrackingSerial = "serial";

// Item statuses.
inline constexpr std::string_view kStatusActive = "active";
inline constexpr std::string_view kStatusArchived = "archived";

// Computed stock statuses; never stored.
inline constexpr std::string_view kOutOfStock = "Out of Stock";
inline constexpr std::string_view kLowStock = "Low Stock";
inline constexpr std::string_view kInStock = "In Stock";

// Movement types. Stock in is positive, stock out negative.
inline constexpr std::string_view kMovementInitial = "initial";                  // +, stock module
inline constexpr std::string_view kMovementRestock = "restock";                  // +, stock module; editable
inline constexpr std::string_view kMovementSale = "sale";                        // -, till sales
inline constexpr std::string_view kMovementSaleDelete = "sale_delete";           // +, sale deletion
inline constexpr std::string_view kMovementOnlineSale = "online_sale";           // -, storefront orders
inline constexpr std::string_view kMovementPurchaseReceive = "purchase_receive"; // +, purchasing

/// "serial" for "serial" or "serialized" in any case with blanks around it;
/// "bulk" for everything else.
std::string normalizeTrackingType(std::string_view trackingType);

/// One row of stock_items as the API shows it.
struct StockItem {
    std::string id;
    std::string itemCode;
    std::string businessId;
    std::string name;
    std::string brand;
    std::string category;
    std::string trackingType;
    double costPrice = 0;
    double sellingPrice = 0;
    double quantity = 0;
    double lowStockThreshold = 0;
    std::string imageName;
    std::string imageData;
    std::string notes;
    std::string status;
    std::string stockStatus;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

/// One signed change of one item's quantity.
struct StockMovement {
    std::string id;
    std::string itemId;
    std::string createdBy;
    std::string movementType;
    double quantityDelta = 0;
    double costPrice = 0;
    double sellingPrice = 0;
    std::vector<std::string> serials;
    std::string notes;
    timefmt::TimePoint createdAt{};
};

/// The identity of a write (the idempotency claim).
struct WriteIdentity {
    std::string requestId;
    std::string deviceId;
};

struct CreateItemRequest {
    WriteIdentity identity;
    std::string name;
    std::string brand;
    std::string category;
    std::string trackingType;
    double costPrice = 0;
    double sellingPrice = 0;
    double quantity = 0;
    double lowStockThreshold = 0;
    std::string imageName;
    std::string imageData;
    std::string notes;
    std::vector<std::string> serials;
};

struct UpdateItemRequest {
    WriteIdentity identity;
    std::string name;
    std::string brand;
    std::string category;
    double lowStockThreshold = 0;
    std::string imageName;
    std::string imageData;
    std::string notes;
};

/// The body of a restock and of a restock edit.
struct RestockRequest {
    WriteIdentity identity;
    double quantity = 0;
    double costPrice = 0;
    double sellingPrice = 0;
    std::string notes;
    std::vector<std::string> serials;
};
using UpdateRestockRequest = RestockRequest;

struct BulkImportRow {
    std::int64_t index = 0;
    std::string name;
    std::string brand;
    std::string category;
    std::string trackingType;
    double costPrice = 0;
    double sellingPrice = 0;
    double quantity = 0;
    double lowStockThreshold = 0;
    std::string imageName;
    std::string imageData;
    std::string notes;
    std::vector<std::string> serials;
};

struct BulkImportRequest {
    WriteIdentity identity;
    std::vector<BulkImportRow> rows;
};

// Outcomes of one import row.
inline constexpr std::string_view kImportCreated = "created";
inline constexpr std::string_view kImportRestocked = "restocked";
inline constexpr std::string_view kImportSkipped = "skipped";
inline constexpr std::string_view kImportFailed = "failed";

struct BulkImportResult {
    std::int64_t index = 0;
    std::string status;
    std::string message;
    std::string itemId;
};

struct BulkImportResponse {
    std::int64_t created = 0;
    std::int64_t restocked = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    std::vector<BulkImportResult> results;
};

/// Fields only a caller with a secret key sees.
struct StorefrontInternals {
    double costPrice = 0;
    std::string trackingType;
    double lowStockThreshold = 0;
    std::string notes;
};

/// One product of the storefront catalogue.
struct StorefrontProduct {
    std::string id;
    std::string itemCode;
    std::string name;
    std::string brand;
    std::string category;
    double sellingPrice = 0;
    double quantityAvailable = 0;
    bool inStock = false;
    std::string imageUrl; // empty when the item has no image
    std::optional<StorefrontInternals> internals;
};

/// The path under which the storefront serves an item's image.
std::string storefrontImageUrl(std::string_view itemId);

// Answers.
json::Value toJson(const StockItem& item);
json::Value toJson(const StockMovement& movement);
json::Value toJson(const BulkImportResponse& response);
json::Value toJson(const StorefrontProduct& product);

// Stored answers read back for a repeated write; throw `json::BindError`.
StockItem stockItemFromJson(const json::Value& value);
StockMovement stockMovementFromJson(const json::Value& value);

// Boost.JSON conversions, through which the idempotency store keeps answers.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const StockItem& item);
void tag_invoke(boost::json::value_from_tag, json::Value& out, const StockMovement& movement);
StockItem tag_invoke(boost::json::value_to_tag<StockItem>, const json::Value& value);
StockMovement tag_invoke(boost::json::value_to_tag<StockMovement>, const json::Value& value);

// Request bodies; absent keys and nulls leave their fields empty, a value of
// the wrong type throws `json::BindError`.
CreateItemRequest readCreateItemRequest(const json::Reader& body);
UpdateItemRequest readUpdateItemRequest(const json::Reader& body);
RestockRequest readRestockRequest(const json::Reader& body);
BulkImportRequest readBulkImportRequest(const json::Reader& body);

} // namespace veltmark::stock
