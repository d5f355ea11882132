/*
 * Turns the stock module's records into JSON answers and reads request bodies and stored answers
 * back into structs. Answers leave through the toJson overloads; a stored item or movement returns
 * through its FromJson reader, and the Boost.JSON hooks merely forward to these, so writer and
 * reader must agree on key names. The request readers copy values as sent, without trimming,
 * normalizing or range checks, which leaves those to their callers. Nothing here keeps state, and
 * a value of the wrong type surfaces as a json::BindError.
 */
#include "lib/stock/api/models.hpp"

#include "lib/core/support/text.hpp"

#include <fmt/format.h>

namespace veltmark::stock {

namespace {

// An empty vector gives an empty array rather than null, so a movement's "serials" key is present
// even when it has none.
json::Array toJsonArray(const std::vector<std::string>& texts) {
    json::Array out;
    out.reserve(texts.size());
    for (const auto& t : texts) {
        out.emplace_back(t);
    }
    return out;
}

// Absent or empty text gives the default TimePoint, the clock's epoch. Text that is present but
// malformed throws with the key's name, so a damaged time is not mistaken for a missing one.
timefmt::TimePoint readTime(const json::Reader& r, std::string_view key) {
    std::string text = r.string(key);
    if (text.empty()) {
        return {};
    }
    auto t = timefmt::parseRfc3339(text);
    if (!t) {
        throw json::BindError(fmt::format("{} is not an RFC 3339 time", key));
    }
    return *t;
}

// Shared by the four request readers so that every kind of write takes its identity from the same
// two keys. Empty values are passed on unchecked.
WriteIdentity readIdentity(const json::Reader& r) {
    return WriteIdentity{r.string("request_id"), r.string("device_id")};
}

} // namespace

// Never fails: " Serialized " is trimmed and lowered to "serialized" and gives "serial", while
// "serial number" or an empty text falls through to "bulk". A caller that wants to refuse unknown
// words must do so before calling.
std::string normalizeTrackingType(std::string_view trackingType) {
    std::string t = text::toLower(text::trim(trackingType));
    if (t == "serial" || t == "serialized") {
        return std::string(kTrackingSerial);
    }
    return std::string(kTrackingBulk);
}

// The id goes into the path as it stands, without percent-encoding, so it must consist of
// characters a URL path allows, as a uuid does.
std::string storefrontImageUrl(std::string_view itemId) {
    return fmt::format("/api/v1/storefront/products/{}/image", itemId);
}

// The repository's kItemFields writes the same object straight from a row. A key added, renamed or
// made optional here must change there and in stockItemFromJson too.
json::Value toJson(const StockItem& item) {
    json::Object o;
    o["id"] = item.id;
    o["item_code"] = item.itemCode;
    // Left out rather than written empty; the reader turns the absent key back into an empty
    // string.
    if (!item.businessId.empty()) {
        o["business_id"] = item.businessId;
    }
    o["name"] = item.name;
    o["brand"] = item.brand;
    o["category"] = item.category;
    o["tracking_type"] = item.trackingType;
    o["cost_price"] = item.costPrice;
    o["selling_price"] = item.sellingPrice;
    o["quantity"] = item.quantity;
    o["low_stock_threshold"] = item.lowStockThreshold;
    o["image_name"] = item.imageName;
    o["image_data"] = item.imageData;
    o["notes"] = item.notes;
    o["status"] = item.status;
    o["stock_status"] = item.stockStatus;
    o["created_at"] = timefmt::rfc3339(item.createdAt);
    o["updated_at"] = timefmt::rfc3339(item.updatedAt);
    return o;
}

// Mirrored by kMovementFields in the repository and read back by stockMovementFromJson; keep the
// three in step.
json::Value toJson(const StockMovement& m) {
    json::Object o;
    o["id"] = m.id;
    o["item_id"] = m.itemId;
    if (!m.createdBy.empty()) {
        o["created_by"] = m.createdBy;
    }
    o["movement_type"] = m.movementType;
    o["quantity_delta"] = m.quantityDelta;
    o["cost_price"] = m.costPrice;
    o["selling_price"] = m.sellingPrice;
    o["serials"] = toJsonArray(m.serials);
    o["notes"] = m.notes;
    o["created_at"] = timefmt::rfc3339(m.createdAt);
    return o;
}

// The four counters are copied as given and not recounted from the results, so whoever fills the
// response must keep both in agreement.
json::Value toJson(const BulkImportResponse& response) {
    json::Array results;
    results.reserve(response.results.size());
    for (const auto& r : response.results) {
        json::Object o;
        o["index"] = r.index;
        o["status"] = r.status;
        o["message"] = r.message;
        // A row that ended without an item id has no "item_id" key at all, so clients must test
        // for the key.
        if (!r.itemId.empty()) {
            o["item_id"] = r.itemId;
        }
        results.emplace_back(std::move(o));
    }
    json::Object o;
    o["created"] = response.created;
    o["restocked"] = response.restocked;
    o["skipped"] = response.skipped;
    o["failed"] = response.failed;
    o["results"] = std::move(results);
    return o;
}

json::Value toJson(const StorefrontProduct& p) {
    json::Object o;
    o["id"] = p.id;
    o["item_code"] = p.itemCode;
    o["name"] = p.name;
    o["brand"] = p.brand;
    o["category"] = p.category;
    o["selling_price"] = p.sellingPrice;
    o["quantity_available"] = p.quantityAvailable;
    o["in_stock"] = p.inStock;
    if (!p.imageUrl.empty()) {
        o["image_url"] = p.imageUrl;
    }
    // This optional is the one gate that keeps cost price, threshold and notes out of a public
    // answer. Once it is set, the numbers are written even when 0, while empty texts are left out.
    if (p.internals) {
        o["cost_price"] = p.internals->costPrice;
        if (!p.internals->trackingType.empty()) {
            o["tracking_type"] = p.internals->trackingType;
        }
        o["low_stock_threshold"] = p.internals->lowStockThreshold;
        if (!p.internals->notes.empty()) {
            o["notes"] = p.internals->notes;
        }
    }
    return o;
}

// The inverse of toJson for an item. The stock status is taken from the stored text and not
// computed again, so a repeated write answers with the status of the first time.
StockItem stockItemFromJson(const json::Value& value) {
    json::Reader r(value);
    StockItem item;
    item.id = r.string("id");
    item.itemCode = r.string("item_code");
    item.businessId = r.string("business_id");
    item.name = r.string("name");
    item.brand = r.string("brand");
    item.category = r.string("category");
    item.trackingType = r.string("tracking_type");
    item.costPrice = r.number("cost_price");
    item.sellingPrice = r.number("selling_price");
    item.quantity = r.number("quantity");
    item.lowStockThreshold = r.number("low_stock_threshold");
    item.imageName = r.string("image_name");
    item.imageData = r.string("image_data");
    item.notes = r.string("notes");
    item.status = r.string("status");
    item.stockStatus = r.string("stock_status");
    item.createdAt = readTime(r, "created_at");
    item.updatedAt = readTime(r, "updated_at");
    return item;
}

// The inverse of toJson for a movement; the sign of quantity_delta is kept as stored.
StockMovement stockMovementFromJson(const json::Value& value) {
    json::Reader r(value);
    StockMovement m;
    m.id = r.string("id");
    m.itemId = r.string("item_id");
    m.createdBy = r.string("created_by");
    m.movementType = r.string("movement_type");
    m.quantityDelta = r.number("quantity_delta");
    m.costPrice = r.number("cost_price");
    m.sellingPrice = r.number("selling_price");
    m.serials = r.strings("serials");
    m.notes = r.string("notes");
    m.createdAt = readTime(r, "created_at");
    return m;
}

// Boost.JSON finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the record types.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const StockItem& item) {
    out = toJson(item);
}

void tag_invoke(boost::json::value_from_tag, json::Value& out, const StockMovement& movement) {
    out = toJson(movement);
}

StockItem tag_invoke(boost::json::value_to_tag<StockItem>, const json::Value& value) {
    return stockItemFromJson(value);
}

StockMovement tag_invoke(boost::json::value_to_tag<StockMovement>, const json::Value& value) {
    return stockMovementFromJson(value);
}

// The tracking type is still the caller's raw word; normalizeTrackingType is not applied here. An
// absent number arrives as 0 and cannot be told from a 0 that was sent.
CreateItemRequest readCreateItemRequest(const json::Reader& body) {
    CreateItemRequest req;
    req.identity = readIdentity(body);
    req.name = body.string("name");
    req.brand = body.string("brand");
    req.category = body.string("category");
    req.trackingType = body.string("tracking_type");
    req.costPrice = body.number("cost_price");
    req.sellingPrice = body.number("selling_price");
    req.quantity = body.number("quantity");
    req.lowStockThreshold = body.number("low_stock_threshold");
    req.imageName = body.string("image_name");
    req.imageData = body.string("image_data");
    req.notes = body.string("notes");
    req.serials = body.strings("serials");
    return req;
}

// Prices, quantity and tracking type are not read, so sending them in an update has no effect. An
// absent text looks the same as one sent empty.
UpdateItemRequest readUpdateItemRequest(const json::Reader& body) {
    UpdateItemRequest req;
    req.identity = readIdentity(body);
    req.name = body.string("name");
    req.brand = body.string("brand");
    req.category = body.string("category");
    req.lowStockThreshold = body.number("low_stock_threshold");
    req.imageName = body.string("image_name");
    req.imageData = body.string("image_data");
    req.notes = body.string("notes");
    return req;
}

// Also serves restock edits, since UpdateRestockRequest is an alias of the same struct.
RestockRequest readRestockRequest(const json::Reader& body) {
    RestockRequest req;
    req.identity = readIdentity(body);
    req.quantity = body.number("quantity");
    req.costPrice = body.number("cost_price");
    req.sellingPrice = body.number("selling_price");
    req.notes = body.string("notes");
    req.serials = body.strings("serials");
    return req;
}

// One identity covers the whole batch; rows carry none of their own. A wrong type in one row
// throws and so refuses the entire body.
BulkImportRequest readBulkImportRequest(const json::Reader& body) {
    BulkImportRequest req;
    req.identity = readIdentity(body);
    for (const json::Reader& r : body.objects("rows")) {
        BulkImportRow row;
        // This is the number the caller sent, not the position in the array, so gaps and
        // duplicates pass through unchanged.
        row.index = r.integer("index");
        row.name = r.string("name");
        row.brand = r.string("brand");
        row.category = r.string("category");
        row.trackingType = r.string("tracking_type");
        row.costPrice = r.number("cost_price");
        row.sellingPrice = r.number("selling_price");
        row.quantity = r.number("quantity");
        row.lowStockThreshold = r.number("low_stock_threshold");
        row.imageName = r.string("image_name");
        row.imageData = r.string("image_data");
        row.notes = r.string("notes");
        row.serials = r.strings("serials");
        req.rows.push_back(std::move(row));
    }
    return req;
}

} // namespace veltmark::stock
