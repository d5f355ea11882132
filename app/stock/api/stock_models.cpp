/*
 * Turns the back end's stock JSON into plain records and the stock drafts into request bodies.
 * Reading goes through api::JsonReader field by field, so a missing key leaves a usable default
 * while a value of the wrong kind raises ApiFormatError. Writing puts the keys in a fixed order
 * and includes empty values. Drafts that carry their own request and device ids can produce a copy
 * with these filled in. Margin, profit and display ids are not stored but worked out from the
 * fields on demand.
 */
#include "app/stock/api/stock_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

QString StockItem::displayId() const {
    return api::displayId(itemCode, QStringLiteral("ITM-"), id);
}

// Only the exact lower-case "serial" counts; any other value, also "Serial" or an unknown type, is
// shown as "Bulk".
QString StockItem::trackingLabel() const {
    return trackingType == QLatin1String("serial") ? QStringLiteral("Serial") : QStringLiteral("Bulk");
}

double StockItem::estimatedMargin() const {
    const double revenue = sellingPrice * quantity;
    // Guards the division: no stock or no selling price gives 0, whatever the cost is. Above 0 the
    // result can be negative: sold at 50 and bought at 60, the margin is −20.
    if (revenue <= 0) {
        return 0;
    }
    return (revenue - costPrice * quantity) / revenue * 100;
}

// Needs no guard, since nothing is divided; the result is negative when the cost is above the
// selling price.
double StockItem::projectedProfit() const {
    return sellingPrice * quantity - costPrice * quantity;
}

StockItem StockItem::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    StockItem item;
    item.id = r.text("id");
    item.itemCode = r.text("item_code");
    item.name = r.text("name");
    item.brand = r.text("brand");
    item.category = r.text("category");
    // The record's own default is the fallback, so "bulk" is set in one place, the header.
    item.trackingType = r.text("tracking_type", item.trackingType);
    // Numbers may also arrive as text: "2.5" reads as 2.5, while "2,5" reads as 0.
    item.costPrice = r.number("cost_price");
    item.sellingPrice = r.number("selling_price");
    item.quantity = r.number("quantity");
    item.lowStockThreshold = r.number("low_stock_threshold");
    item.imageName = r.text("image_name");
    item.imageData = r.text("image_data");
    item.notes = r.text("notes");
    // The status is taken as sent and not worked out from quantity and threshold. Without the key
    // an item with quantity 0 still says "In Stock".
    item.stockStatus = r.text("stock_status", item.stockStatus);
    // Stays without a value when the time is missing or empty, so test it before use.
    item.updatedAt = r.time("updated_at");
    return item;
}

// A movement has no code of its own; the empty first argument makes the shared helper fall back to
// the id.
QString StockMovement::displayId() const {
    return api::displayId(QString(), QStringLiteral("RST-"), id);
}

StockMovement StockMovement::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    StockMovement m;
    m.id = r.text("id");
    m.movementType = r.text("movement_type");
    m.quantityDelta = r.number("quantity_delta");
    m.costPrice = r.number("cost_price");
    m.sellingPrice = r.number("selling_price");
    m.serials = r.texts("serials");
    m.notes = r.text("notes");
    m.createdAt = r.time("created_at");
    return m;
}

StockImportRowResult StockImportRowResult::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    StockImportRowResult row;
    row.index = r.integer("index");
    row.status = r.text("status");
    row.message = r.text("message");
    row.itemId = r.text("item_id");
    return row;
}

StockImportResult StockImportResult::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    StockImportResult result;
    // Counts accept text and cut off fractions: "2" gives 2 and 1.9 gives 1.
    result.created = r.integer("created");
    result.restocked = r.integer("restocked");
    result.skipped = r.integer("skipped");
    result.failed = r.integer("failed");
    // Each entry is read by the row's own fromJson; its index tells which imported row it speaks
    // of.
    result.results = r.records("results", &StockImportRowResult::fromJson);
    return result;
}

// The client test lists these keys in this order, so a new field has to be added in both places.
JsonOut StockItemDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("name"), name);
    out.put(QStringLiteral("brand"), brand);
    out.put(QStringLiteral("category"), category);
    out.put(QStringLiteral("tracking_type"), trackingType);
    out.put(QStringLiteral("cost_price"), costPrice);
    out.put(QStringLiteral("selling_price"), sellingPrice);
    out.put(QStringLiteral("quantity"), quantity);
    out.put(QStringLiteral("low_stock_threshold"), lowStockThreshold);
    out.put(QStringLiteral("image_name"), imageName);
    out.put(QStringLiteral("image_data"), imageData);
    out.put(QStringLiteral("notes"), notes);
    // Put even when there are no serials, as an empty list.
    out.put(QStringLiteral("serials"), JsonOut::texts(serials));
    return out;
}

// Leaves this draft as it is and yields a copy. A request id that is already set is kept, so
// sending the same draft again can reuse it.
QCoro::Task<StockItemDraft> StockItemDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}

// Has no tracking type, prices, quantity or serials; quantity, prices and serials travel in a
// StockRestockDraft instead.
JsonOut StockItemUpdate::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("name"), name);
    out.put(QStringLiteral("brand"), brand);
    out.put(QStringLiteral("category"), category);
    out.put(QStringLiteral("low_stock_threshold"), lowStockThreshold);
    out.put(QStringLiteral("image_name"), imageName);
    out.put(QStringLiteral("image_data"), imageData);
    out.put(QStringLiteral("notes"), notes);
    return out;
}

QCoro::Task<StockItemUpdate> StockItemUpdate::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}

JsonOut StockRestockDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("quantity"), quantity);
    out.put(QStringLiteral("cost_price"), costPrice);
    out.put(QStringLiteral("selling_price"), sellingPrice);
    out.put(QStringLiteral("notes"), notes);
    out.put(QStringLiteral("serials"), JsonOut::texts(serials));
    return out;
}

QCoro::Task<StockRestockDraft> StockRestockDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}

// Carries no request or device id, because the whole import has one identity in the body around
// the rows.
JsonOut StockImportRow::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("index"), index);
    out.put(QStringLiteral("name"), name);
    out.put(QStringLiteral("brand"), brand);
    out.put(QStringLiteral("category"), category);
    out.put(QStringLiteral("tracking_type"), trackingType);
    out.put(QStringLiteral("cost_price"), costPrice);
    out.put(QStringLiteral("selling_price"), sellingPrice);
    out.put(QStringLiteral("quantity"), quantity);
    out.put(QStringLiteral("low_stock_threshold"), lowStockThreshold);
    out.put(QStringLiteral("image_name"), imageName);
    out.put(QStringLiteral("image_data"), imageData);
    out.put(QStringLiteral("notes"), notes);
    out.put(QStringLiteral("serials"), JsonOut::texts(serials));
    return out;
}
