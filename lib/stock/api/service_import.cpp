// The bulk import: each row becomes one item creation or one restock, written
// exactly as a single create or restock would be, under a request id of its
// own so that a repeated import replays the rows it already wrote.

#include "lib/stock/api/service.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <exception>
#include <set>
#include <utility>

namespace veltmark::stock {

namespace {

/// The row's index as its result reports it: 0 and below count as 1.
std::int64_t rowIndex(const BulkImportRow& row) {
    return row.index > 0 ? row.index : 1;
}

BulkImportResult failed(std::int64_t index, std::string message) {
    return BulkImportResult{index, std::string(kImportFailed), std::move(message), {}};
}

} // namespace

std::string importRowRequestID(std::string_view importRequestId, std::int64_t index) {
    if (importRequestId.empty()) {
        return {};
    }
    return fmt::format("{}:row:{}", importRequestId, index);
}

BulkImportResponse Service::importItems(std::string_view businessId, std::string_view userId,
                                        BulkImportRequest request) {
    if (request.rows.empty()) {
        throw Error(kInvalidStockInput, "import rows are required");
    }
    // Each row's serials are bounded by the create or restock it stands for.
    if (request.rows.size() > kMaxImportRows) {
        throw Error(kInvalidStockInput, kTooManyImportRows);
    }
    std::string requestId = text::trimmed(request.identity.requestId);
    std::string deviceId = text::trimmed(request.identity.deviceId);
    // A row's write is claimed under the import's request id and the row's
    // index: two rows of one index would share one claim, and the second
    // would be answered with the first one's item while writing nothing.
    // Without a request id no row claims anything.
    if (!requestId.empty()) {
        std::set<std::int64_t> indexes;
        for (const BulkImportRow& row : request.rows) {
            const std::int64_t index = rowIndex(row);
            if (!indexes.insert(index).second) {
                throw Error(kInvalidStockInput, fmt::format("import rows need distinct indexes: {} is repeated "
                                                            "(an index of 0 or below counts as 1)",
                                                            index));
            }
        }
    }

    // Rows run one after another, each committed before the next starts, so
    // a later row finds the items that earlier rows created.
    BulkImportResponse response;
    response.results.reserve(request.rows.size());
    for (BulkImportRow& row : request.rows) {
        BulkImportResult result = importRow(businessId, userId, deviceId, requestId, std::move(row));
        if (result.status == kImportCreated) {
            ++response.created;
        } else if (result.status == kImportRestocked) {
            ++response.restocked;
        } else if (result.status == kImportSkipped) {
            ++response.skipped;
        } else {
            ++response.failed;
        }
        response.results.push_back(std::move(result));
    }
    return response;
}

BulkImportResult Service::importRow(std::string_view businessId, std::string_view userId, std::string_view deviceId,
                                    std::string_view importRequestId, BulkImportRow row) {
    row.name = text::trimmed(row.name);
    row.brand = text::trimmed(row.brand);
    row.category = text::trimmed(row.category);
    row.trackingType = normalizeTrackingType(row.trackingType);
    row.imageName = text::trimmed(row.imageName);
    row.imageData = text::trimmed(row.imageData);
    row.notes = text::trimmed(row.notes);
    // Judged as stored, at three decimals: 0.0004 is no quantity at all.
    if (row.quantity > 0 && amounts::toMillis(row.quantity) <= 0) {
        row.quantity = 0;
    }
    // A serial-tracked row may leave the quantity to its list of serials.
    if (row.trackingType == kTrackingSerial && row.quantity == 0 && !row.serials.empty()) {
        row.quantity = static_cast<double>(row.serials.size());
    }
    const std::int64_t index = rowIndex(row);

    if (row.name.empty()) {
        return failed(index, "product name is required");
    }
    if (row.costPrice < 0 || row.sellingPrice < 0) {
        return failed(index, "prices cannot be negative");
    }
    if (row.quantity < 0) {
        return failed(index, "quantity cannot be negative");
    }
    if (row.lowStockThreshold < 0) {
        return failed(index, "low stock threshold cannot be negative");
    }

    std::optional<StockItem> existing;
    try {
        existing = repository::findMatchingItem(*m_pool, businessId, row.name, row.brand, row.category);
    } catch (const std::exception&) {
        return failed(index, "could not check existing stock item");
    }
    WriteIdentity identity{importRowRequestID(importRequestId, index), std::string(deviceId)};

    if (!existing) {
        if (!(row.quantity > 0)) {
            return failed(index, "quantity is required for new products");
        }
        CreateItemRequest create{identity,
                                 row.name,
                                 row.brand,
                                 row.category,
                                 row.trackingType,
                                 row.costPrice,
                                 row.sellingPrice,
                                 row.quantity,
                                 row.lowStockThreshold,
                                 row.imageName,
                                 row.imageData,
                                 row.notes,
                                 std::move(row.serials)};
        try {
            StockItem item = createItem(businessId, userId, std::move(create));
            return BulkImportResult{index, std::string(kImportCreated), "New product created.", item.id};
        } catch (const std::exception& e) {
            return failed(index, e.what());
        }
    }

    if (!(row.quantity > 0)) {
        return BulkImportResult{index, std::string(kImportSkipped), "Existing product has no quantity to add.",
                                existing->id};
    }
    RestockRequest restock{identity, row.quantity, row.costPrice, row.sellingPrice, row.notes, std::move(row.serials)};
    try {
        StockItem item = restockItem(businessId, userId, existing->id, std::move(restock));
        return BulkImportResult{index, std::string(kImportRestocked), "Existing product restocked.", item.id};
    } catch (const std::exception& e) {
        return failed(index, e.what());
    }
}

} // namespace veltmark::stock
