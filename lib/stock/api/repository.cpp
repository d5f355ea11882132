/*
 * Runs the stock module's SQL statements and maps their rows to records or straight into list
 * answers. Functions given a db::Tx work inside the caller's transaction, which lets a change of
 * an item's quantity and the movement that explains it succeed or fail together. Columns are read
 * by position, so the statements, the row readers and the field tables must keep one column order.
 * A missing row comes back as nullopt or false, leaving the caller to decide what that means,
 * while step puts words naming the action around most database calls. The list and storefront
 * queries are built apart from their execution, with placeholder numbers derived from the
 * parameters gathered so far.
 */
#include "lib/stock/api/repository.hpp"

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"
#include "lib/stock/api/sql.hpp"
#include "lib/stock/api/step.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <utility>

namespace veltmark::stock::repository {

namespace {

// Reads the first column of each row in the order the database gave them. Decoding runs under its
// own words, so a bad value is told apart from a failed query.
std::vector<std::string> readTexts(const db::Result& rows, std::string_view scanWords) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const db::Row row : rows) {
        out.push_back(step(scanWords, [&] { return row.get<std::string>(0); }));
    }
    return out;
}

/// The conditions and parameters shared by the item list and the storefront:
/// `$1` is the business, and the search matches code, name or brand.
struct Conditions {
    // Conditions refer to parameters by number, so a parameter, once added, must keep its place.
    std::vector<std::string> parts;
    db::Params params;

    // The business goes in first and so is always $1. A blank search adds nothing; " lamp " is
    // trimmed and becomes "%lamp%" as $2.
    Conditions(std::string_view businessId, std::string_view search) {
        parts.emplace_back(sql::kCondBusinessActive);
        params.emplace_back(businessId);
        std::string_view term = text::trim(search);
        if (!term.empty()) {
            add(sql::kCondSearch, fmt::format("%{}%", term));
        }
    }

    // The value is pushed before the text is formatted, so the new size is the value's own
    // placeholder number: with the business alone present, the next value is $2. Formatting first
    // would point the condition at the parameter before it.
    void add(std::string_view condition, std::string value) {
        params.emplace_back(std::move(value));
        parts.push_back(fmt::format(fmt::runtime(condition), params.size()));
    }

    // For conditions without a value. The text is taken as it is, not run through the formatter,
    // and the numbering does not move.
    void add(std::string_view condition) { parts.emplace_back(condition); }

    // Never empty, because the constructor adds the business condition, so callers can append it
    // directly to a select. Parts are joined without parentheses; a condition containing OR has to
    // bring its own, as AND binds tighter.
    std::string where() const { return fmt::format("{}", fmt::join(parts, " AND ")); }
};

// Maps a storefront row of columns 0 to 12, shared by the product page and the single product
// lookup.
StorefrontProduct readProduct(const db::Row& row, bool includeInternal) {
    StorefrontProduct p;
    p.id = row.get<std::string>(0);
    p.itemCode = row.get<std::string>(1);
    p.name = row.get<std::string>(2);
    p.brand = row.get<std::string>(3);
    p.category = row.get<std::string>(4);
    p.sellingPrice = row.get<double>(5);
    p.quantityAvailable = row.get<double>(6);
    p.inStock = row.get<bool>(7);
    // Column 8 only tells whether there is an image. The answer then carries a URL, and the image
    // data itself is not loaded with the product.
    if (row.get<bool>(8)) {
        p.imageUrl = storefrontImageUrl(p.id);
    }
    // When not asked for, internals stays unset and toJson leaves out its keys. The flag does not
    // change the statement, so this test alone decides whether the caller sees them.
    if (includeInternal) {
        p.internals = StorefrontInternals{row.get<double>(9), row.get<std::string>(10), row.get<double>(11),
                                          row.get<std::string>(12)};
    }
    return p;
}

} // namespace

// Expects the 18 item columns 0 to 17 in this order. Lookups, insert, update, archive and restock
// all pass their rows here, so a column added to one statement has to be added to the others and
// to kItemFields.
StockItem readItem(const db::Row& row) {
    StockItem item;
    item.id = row.get<std::string>(0);
    item.itemCode = row.get<std::string>(1);
    item.businessId = row.get<std::string>(2);
    item.name = row.get<std::string>(3);
    item.brand = row.get<std::string>(4);
    item.category = row.get<std::string>(5);
    item.trackingType = row.get<std::string>(6);
    item.costPrice = row.get<double>(7);
    item.sellingPrice = row.get<double>(8);
    item.quantity = row.get<double>(9);
    item.lowStockThreshold = row.get<double>(10);
    item.imageName = row.get<std::string>(11);
    item.imageData = row.get<std::string>(12);
    item.notes = row.get<std::string>(13);
    item.status = row.get<std::string>(14);
    item.stockStatus = row.get<std::string>(15);
    item.createdAt = row.get<timefmt::TimePoint>(16);
    item.updatedAt = row.get<timefmt::TimePoint>(17);
    return item;
}

namespace {

using lists::Kind;

/// An item row as `toJson(const StockItem&)` writes the item.
constexpr lists::Field kItemFields[] = {
    {"id", 0},
    {"item_code", 1},
    {"business_id", 2, Kind::TextUnlessEmpty},
    {"name", 3},
    {"brand", 4},
    {"category", 5},
    {"tracking_type", 6},
    {"cost_price", 7, Kind::Number},
    {"selling_price", 8, Kind::Number},
    {"quantity", 9, Kind::Number},
    {"low_stock_threshold", 10, Kind::Number},
    {"image_name", 11},
    {"image_data", 12},
    {"notes", 13},
    {"status", 14},
    {"stock_status", 15},
    {"created_at", 16, Kind::Time},
    {"updated_at", 17, Kind::Time},
};

/// A movement row as `toJson(const StockMovement&)` writes the movement.
constexpr lists::Field kMovementFields[] = {
    {"id", 0},
    {"item_id", 1},
    {"created_by", 2, Kind::TextUnlessEmpty},
    {"movement_type", 3},
    {"quantity_delta", 4, Kind::Number},
    {"cost_price", 5, Kind::Number},
    {"selling_price", 6, Kind::Number},
    {"serials", 7, Kind::TextArray},
    {"notes", 8},
    {"created_at", 9, Kind::Time},
};

/// The orders of the item list and of an item's movements, unique to a row:
/// the latest first.
constexpr lists::Key kItemKeys[] = {
    {"stock_items.updated_at", 17},
    {"stock_items.created_at", 16},
    {"stock_items.id", 0},
};
// The id settles ties between movements with the same time, which makes the order repeatable. The
// numbers 9 and 0 are the columns holding those values, as in kMovementFields.
constexpr lists::Key kMovementKeys[] = {
    {"stock_movements.created_at", 9},
    {"stock_movements.id", 0},
};

} // namespace

// Expects the movement columns 0 to 9; columns after them are ignored, which lockRestockForDelete
// uses to append one of its own.
StockMovement readMovement(const db::Row& row) {
    StockMovement m;
    m.id = row.get<std::string>(0);
    m.itemId = row.get<std::string>(1);
    m.createdBy = row.get<std::string>(2);
    m.movementType = row.get<std::string>(3);
    m.quantityDelta = row.get<double>(4);
    m.costPrice = row.get<double>(5);
    m.sellingPrice = row.get<double>(6);
    m.serials = row.get<std::vector<std::string>>(7);
    m.notes = row.get<std::string>(8);
    m.createdAt = row.get<timefmt::TimePoint>(9);
    return m;
}

// ---- item reads ---------------------------------------------------------------

namespace {

// The error text in readPageSize spells this limit out, so change both together.
constexpr int kMaxPageSize = 5000;

/// The "page_size" key: none when absent, else 1 to 5000 digits-only.
std::optional<int> readPageSize(std::string_view text) {
    // No page size is a valid choice and means the whole list, so it must stay distinct from a bad
    // one, which throws.
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text must be used up entirely: "50" passes, "50x" stops at the x, " 50" and "+50" do not
    // parse, and "-5" parses but is below 1. A number too large for an int sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxPageSize) {
        throw Error(kInvalidStockInput, "page size must be a whole number from 1 to 5000");
    }
    return value;
}

} // namespace

// Adds text and parameters in step, since every placeholder number comes from the count so far.
// With a search, a category, a cursor and a page size, $1 is the business, $2 the search, $3 the
// category, $4 to $6 the cursor and $7 the page size. Bad input throws before any database call.
Query itemListQuery(std::string_view businessId, const ItemListFilter& filter) {
    Conditions where(businessId, filter.search);
    std::string_view category = text::trim(filter.category);
    // This exact label means no filter, as does a blank category. The storefront uses "All"
    // instead, so the two are not interchangeable.
    if (!category.empty() && category != "All Categories") {
        where.add(sql::kCondCategory, std::string(category));
    }
    // Compared exactly, case included, like the statuses the items carry.
    std::string_view status = text::trim(filter.stockStatus);
    // An unknown status adds no condition: the list then comes back unfiltered by status instead
    // of failing.
    if (status == kInStock) {
        where.add(sql::kCondInStock);
    } else if (status == kLowStock) {
        where.add(sql::kCondLowStock);
    } else if (status == kOutOfStock) {
        where.add(sql::kCondOutOfStock);
    }
    // Both selects must give the same column positions, because listItems writes either one
    // through kItemFields.
    std::string_view select = filter.includeImages ? sql::kListItemsWithImages : sql::kListItemsWithoutImages;
    std::optional<int> pageSize = readPageSize(filter.pageSize);
    if (!pageSize) {
        // Without a page size the cursor would go unused and the caller would get the list from
        // its start again, so the combination is refused.
        if (!filter.cursor.empty()) {
            throw Error(kInvalidStockInput, "cursor needs a page size");
        }
        // The whole list: its order is the list's own (`kItemKeys`).
        return {fmt::format("{}{}", select, where.where()), std::move(where.params)};
    }
    if (!filter.cursor.empty()) {
        std::optional<ItemCursor> after = parseItemCursor(filter.cursor);
        if (!after) {
            throw Error(kInvalidStockInput, "invalid cursor");
        }
        where.params.emplace_back(std::to_string(after->updatedMicros));
        where.params.emplace_back(std::to_string(after->createdMicros));
        where.params.emplace_back(after->id);
        // Read after the three pushes, so n is the id's number and n - 2 and n - 1 are the two
        // times. With no filters there are four parameters, giving $2, $3 and $4.
        std::size_t n = where.params.size();
        where.parts.push_back(fmt::format(fmt::runtime(sql::kCondAfterCursor), n - 2, n - 1, n));
    }
    where.params.emplace_back(std::to_string(*pageSize));
    // The page size was pushed last, so the current count is its placeholder number.
    std::string order = fmt::format(fmt::runtime(sql::kListItemsPageOrder), where.params.size());
    return {fmt::format("{}{}{}", select, where.where(), order), std::move(where.params)};
}

// Reads what formatItemCursor writes. The text comes back from a client, so each part is checked
// before it reaches SQL; any mismatch gives nullopt, which itemListQuery turns into an input
// error.
std::optional<ItemCursor> parseItemCursor(std::string_view text) {
    // Microseconds since 1970 that the database can turn back into a time:
    // from its first timestamp (4714-11-24 BC) to the year 294217, short of
    // its last.
    constexpr long long kFirstMicros = -210'866'803'200'000'000;
    constexpr long long kLastMicros = 9'222'424'646'400'000'000;
    // "<updated>_<created>_<id>", the id a uuid in its usual 36 characters.
    auto readMicros = [](std::string_view part) -> std::optional<long long> {
        long long value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The part must be a complete number: "12x" stops early and "" is refused. Twenty
        // characters hold any long long with its sign, and the cap also refuses long runs of
        // leading zeros, which from_chars would accept.
        if (part.empty() || part.size() > 20 || ec != std::errc() || end != part.data() + part.size() ||
            value < kFirstMicros || value > kLastMicros) {
            return std::nullopt;
        }
        return value;
    };
    std::size_t first = text.find('_');
    // If there is no first underscore, npos carries over and the next test refuses the text. A
    // third underscore stays in the id and fails the uuid check.
    std::size_t second = first == std::string_view::npos ? first : text.find('_', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    auto updated = readMicros(text.substr(0, first));
    // The length leaves out both underscores. Two in a row give an empty part, which readMicros
    // refuses.
    auto created = readMicros(text.substr(first + 1, second - first - 1));
    std::string_view id = text.substr(second + 1);
    bool uuidShape = id.size() == 36;
    // A wrong length makes the flag false before the loop starts, so the fixed hyphen positions
    // are tested only on 36 characters, and the first bad character ends it.
    for (std::size_t i = 0; uuidShape && i < id.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast is needed because isxdigit is undefined for negative char values. Upper-case
        // digits pass here, unlike in asItemId.
        uuidShape = dash ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) != 0;
    }
    if (!updated || !created || !uuidShape) {
        return std::nullopt;
    }
    return ItemCursor{*updated, *created, std::string(id)};
}

// The parts follow the order of kItemKeys: updated, created, id. parseItemCursor relies on it.
std::string formatItemCursor(const ItemCursor& cursor) {
    return fmt::format("{}_{}_{}", cursor.updatedMicros, cursor.createdMicros, cursor.id);
}

// Returns nullopt for a whole list, an empty string for the last page and a cursor when more may
// follow. With 100 items and pages of 50, the second page is full and still gives a cursor; the
// third is empty and ends the list.
std::optional<std::string> listItems(db::Pool& pool, std::string_view businessId, const ItemListFilter& filter,
                                     lists::ListAnswer& out) {
    Query query = itemListQuery(businessId, filter);
    // Read a second time because Query carries only text and parameters. It cannot throw here,
    // since itemListQuery has already accepted the same text.
    const std::optional<int> pageSize = readPageSize(filter.pageSize);
    std::size_t count = 0;
    ItemCursor last;
    if (!pageSize) {
        step("list stock items",
             [&] { out.rows(pool, query.sql, std::move(query.params), kItemKeys, kItemFields); });
        return std::nullopt;
    }
    step("list stock items", [&] {
        // Rows are written to the answer one by one as they arrive; only the count and the keys of
        // the latest row are kept for the cursor.
        pool.each(query.sql, query.params, [&](const db::Row& row) {
            step("scan stock item", [&] { out.add(row, kItemFields); });
            ++count;
            // Only a page answers a cursor: a whole list reads nothing more.
            if (pageSize) {
                // Overwritten for each row, so after the loop it describes the last one.
                last.id = row.raw(0);
                // The tick count is taken as microseconds without conversion, so this depends on
                // the resolution of TimePoint. Created is column 16 and updated 17, the reverse of
                // their order in the cursor.
                last.createdMicros = row.get<timefmt::TimePoint>(16).time_since_epoch().count();
                last.updatedMicros = row.get<timefmt::TimePoint>(17).time_since_epoch().count();
            }
        });
    });
    if (!pageSize) {
        return std::nullopt;
    }
    // A full page may have more after it; a short one is the last.
    return count == static_cast<std::size_t>(*pageSize) ? formatItemCursor(last) : std::string();
}

// The item id is $1 and the business $2, whereas the movement statements take the business first.
// No step here, so a database error reaches the caller without added words.
std::optional<StockItem> findItem(db::Pool& pool, std::string_view businessId, std::string_view itemId) {
    db::Result rows = pool.exec(sql::kGetItem, {itemId, businessId});
    if (rows.empty()) {
        return std::nullopt;
    }
    return readItem(rows[0]);
}

// nullopt means that no row matched. A row whose image text is empty still returns that empty
// text, so callers have to tell the two apart.
std::optional<std::string> findItemImageData(db::Pool& pool, std::string_view businessId, std::string_view itemId) {
    db::Result rows = step("get stock item image", [&] {
        return pool.exec(sql::kGetItemImageData, {itemId, businessId});
    });
    if (rows.empty()) {
        return std::nullopt;
    }
    return step("get stock item image", [&] { return rows[0].get<std::string>(0); });
}

// Name, brand and category are passed exactly as given, and only the first row is used if several
// match.
std::optional<StockItem> findMatchingItem(db::Pool& pool, std::string_view businessId, std::string_view name,
                                          std::string_view brand, std::string_view category) {
    db::Result rows = pool.exec(sql::kFindMatchingItem, {businessId, name, brand, category});
    if (rows.empty()) {
        return std::nullopt;
    }
    return readItem(rows[0]);
}

// Order and duplicates are settled by the statement; nothing is sorted or filtered afterwards.
std::vector<std::string> listCategories(db::Pool& pool, std::string_view businessId) {
    db::Result rows = step("list stock categories", [&] { return pool.exec(sql::kListCategories, {businessId}); });
    return readTexts(rows, "scan stock category");
}

std::vector<std::string> listBrands(db::Pool& pool, std::string_view businessId) {
    db::Result rows = step("list stock brands", [&] { return pool.exec(sql::kListBrands, {businessId}); });
    return readTexts(rows, "scan stock brand");
}

// ---- movement reads -------------------------------------------------------------

std::optional<StockMovement> findMovement(db::Pool& pool, std::string_view businessId, std::string_view itemId,
                                          std::string_view movementId) {
    // The movement is asked for together with its business and item, not by its own id alone.
    db::Result rows = pool.exec(sql::kGetMovement, {businessId, itemId, movementId});
    if (rows.empty()) {
        return std::nullopt;
    }
    return readMovement(rows[0]);
}

// Rows go from the database into the answer through kMovementFields, without building
// StockMovement values. An unknown item is not reported here; a caller that needs that must look
// the item up first.
void listMovements(db::Pool& pool, std::string_view businessId, std::string_view itemId, lists::ListAnswer& out) {
    step("list stock movements", [&] {
        out.rows(pool, sql::kListMovements, {businessId, itemId}, kMovementKeys, kMovementFields);
    });
}

std::vector<std::string> listAvailableSerials(db::Pool& pool, std::string_view businessId, std::string_view itemId) {
    db::Result rows = step("list available serials", [&] {
        return pool.exec(sql::kListAvailableSerials, {businessId, itemId});
    });
    return readTexts(rows, "scan available serial");
}

// Runs in the caller's transaction, so it also sees changes made there earlier. An empty result
// means that the statement found none of the serials.
std::vector<std::string> findSerialsInStock(db::Tx& tx, std::string_view businessId,
                                            const std::vector<std::string>& serials,
                                            std::string_view exceptMovementId) {
    db::Result rows = step("check serials in stock", [&] {
        return tx.exec(sql::kSerialsInStock, {businessId, serials, exceptMovementId});
    });
    return readTexts(rows, "scan serial in stock");
}

// ---- item writes ----------------------------------------------------------------

StockItem insertItem(db::Tx& tx, std::string_view businessId, const CreateItemRequest& r) {
    // Stores the quantity with the item but writes no movement; the caller adds that with
    // insertMovement in the same transaction. tx.one is relied on to give a row, so rows[0] is
    // read without an empty check.
    return step("create stock item", [&] {
        db::Result rows = tx.one(sql::kInsertItem,
                                 {businessId, r.name, r.brand, r.category, r.trackingType, r.costPrice, r.sellingPrice,
                                  r.quantity, r.lowStockThreshold, r.imageName, r.imageData, r.notes});
        return readItem(rows[0]);
    });
}

std::string insertMovement(db::Tx& tx, std::string_view businessId, const NewMovement& m) {
    // Chooses only the words of an error. Any type other than restock is described as initial,
    // while the type stored is the one in m.
    std::string_view words =
        m.movementType == kMovementRestock ? "create restock movement" : "create initial stock movement";
    // Records the movement without touching the item's quantity, and stores the delta with the
    // sign it was given. Returns the new row's id.
    return step(words, [&] {
        db::Result rows =
            tx.one(sql::kInsertMovement, {businessId, m.itemId, m.createdBy, m.movementType, m.quantityDelta,
                                          m.costPrice, m.sellingPrice, m.serials, m.notes});
        return rows[0].get<std::string>(0);
    });
}

std::optional<StockItem> updateItem(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                    const UpdateItemRequest& r) {
    // Prices, quantity and tracking type are not among the parameters; prices and quantity change
    // through the restock functions below.
    db::Result rows = tx.exec(sql::kUpdateItem, {itemId, businessId, r.name, r.brand, r.category, r.lowStockThreshold,
                                                 r.imageName, r.imageData, r.notes});
    if (rows.empty()) {
        return std::nullopt;
    }
    return readItem(rows[0]);
}

std::optional<StockItem> archiveItem(db::Tx& tx, std::string_view businessId, std::string_view itemId) {
    // The return type is spelled out because the lambda returns both nullopt and a StockItem, from
    // which no common type can be deduced.
    return step("archive stock item", [&]() -> std::optional<StockItem> {
        db::Result rows = tx.exec(sql::kArchiveItem, {itemId, businessId});
        if (rows.empty()) {
            return std::nullopt;
        }
        return readItem(rows[0]);
    });
}

void deleteItemLedger(db::Tx& tx, std::string_view businessId, std::string_view itemId) {
    // The item id is passed twice because the statement takes it in two placeholders. The number
    // of rows removed is not reported, so an item without entries is no error.
    step("delete stock finance entries", [&] { tx.exec(sql::kDeleteItemLedger, {businessId, itemId, itemId}); });
}

// ---- restocks -------------------------------------------------------------------

namespace {

/// Runs a change of an item's quantity; a sum that its column cannot hold is
/// refused input, not a failure.
template <typename F>
auto refusingOverflow(F&& run) -> decltype(run()) {
    // Only this one SQLSTATE becomes an input error. The bare throw passes any other database
    // error on with its original type and details.
    try {
        return run();
    } catch (const db::DbError& e) {
        if (e.sqlState() == "22003") { // numeric value out of range
            throw Error(kInvalidStockInput, "stock quantity would be too large");
        }
        throw;
    }
}

} // namespace

// Changes the item alone; the caller records the matching movement with insertMovement in the same
// transaction, or quantity and history drift apart.
std::optional<StockItem> addStock(db::Tx& tx, std::string_view businessId, std::string_view itemId, double quantity,
                                  double costPrice, double sellingPrice) {
    db::Result rows = step("update stock quantity", [&] {
        // Placed inside step so that the catch meets the DbError itself, before any words are put
        // around it.
        return refusingOverflow(
            [&] { return tx.exec(sql::kRestockItem, {itemId, businessId, quantity, costPrice, sellingPrice}); });
    });
    if (rows.empty()) {
        return std::nullopt;
    }
    return readItem(rows[0]);
}

std::optional<LockedRestock> lockRestockForEdit(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                                std::string_view movementId) {
    // Call this before applyRestockEdit and in the same transaction, as it supplies the old
    // quantity that call needs. Only the exact quantity and the item name are filled; the movement
    // keeps its defaults.
    return step("read restock movement", [&]() -> std::optional<LockedRestock> {
        db::Result rows = tx.exec(sql::kLockRestockForEdit, {businessId, itemId, movementId});
        if (rows.empty()) {
            return std::nullopt;
        }
        LockedRestock locked;
        // Kept as text because a double cannot hold a decimal such as 0.1 exactly. It goes back to
        // the database unchanged, so the amount removed equals the amount once added.
        locked.quantityExact = rows[0].get<std::string>(0);
        locked.itemName = rows[0].get<std::string>(1);
        return locked;
    });
}

std::optional<LockedRestock> lockRestockForDelete(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                                  std::string_view movementId) {
    // Reads the whole movement before it is deleted, since its quantity is needed afterwards by
    // takeBackRestock. The item name is not filled here.
    return step("read restock movement before delete", [&]() -> std::optional<LockedRestock> {
        db::Result rows = tx.exec(sql::kLockRestockForDelete, {businessId, itemId, movementId});
        if (rows.empty()) {
            return std::nullopt;
        }
        LockedRestock locked;
        locked.movement = readMovement(rows[0]);
        // Column 10 follows the ten movement columns and holds the same quantity as exact text.
        locked.quantityExact = rows[0].get<std::string>(10);
        return locked;
    });
}

bool applyRestockEdit(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                      std::string_view currentQuantityExact, const RestockRequest& edit) {
    // Passes the new quantity and the old one, so the item can move by their difference: a restock
    // of 10 edited to 7 takes 3 away. False means that no item row was changed.
    return step("update stock quantity from restock edit", [&] {
        db::Result done = refusingOverflow([&] {
            return tx.exec(sql::kApplyRestockEdit, {itemId, businessId, edit.quantity, currentQuantityExact,
                                                    edit.costPrice, edit.sellingPrice});
        });
        return done.affected() > 0;
    });
}

std::optional<StockMovement> updateRestockMovement(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                                                   std::string_view movementId, const RestockRequest& edit) {
    // Changes the movement alone and is the other half of applyRestockEdit; both belong in one
    // transaction. nullopt means that no restock matched the three ids.
    return step("update restock movement", [&]() -> std::optional<StockMovement> {
        db::Result rows =
            tx.exec(sql::kUpdateRestockMovement, {businessId, itemId, movementId, edit.quantity, edit.costPrice,
                                                  edit.sellingPrice, edit.serials, edit.notes});
        if (rows.empty()) {
            return std::nullopt;
        }
        return readMovement(rows[0]);
    });
}

bool takeBackRestock(db::Tx& tx, std::string_view businessId, std::string_view itemId, std::string_view quantityExact) {
    // Needs the exact quantity from lockRestockForDelete. False says only that no row was updated,
    // not which condition of the statement failed.
    return step("update stock quantity from restock delete", [&] {
        return tx.exec(sql::kTakeBackRestock, {itemId, businessId, quantityExact}).affected() > 0;
    });
}

bool deleteRestockMovement(db::Tx& tx, std::string_view businessId, std::string_view itemId,
                           std::string_view movementId) {
    // Leaves the item's quantity as it is; takeBackRestock does that part. False means that
    // nothing was deleted.
    return step("delete restock movement", [&] {
        return tx.exec(sql::kDeleteRestockMovement, {businessId, itemId, movementId}).affected() > 0;
    });
}

// ---- storefront -----------------------------------------------------------------

namespace {

/// The identifier as an item id: only the canonical text of a uuid (lower-case
/// hexadecimal with hyphens) names one; anything else can only be a code.
db::Param asItemId(std::string_view idOrCode) {
    // A code such as "LAMP-01" has 7 characters and leaves here with an empty parameter, so it can
    // match only as a code.
    if (idOrCode.size() != 36) {
        return {};
    }
    for (std::size_t i = 0; i < idOrCode.size(); ++i) {
        char c = idOrCode[i];
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Positions 8, 13, 18 and 23 must be hyphens and the other 32 lower-case hexadecimal
        // digits. An upper-case uuid is therefore treated as a code.
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return {};
        }
    }
    return idOrCode;
}

// Used by both the count and the page, so that the total and the products listed follow the same
// filters. A new filter belongs here, not in one of the two queries.
Conditions storefrontConditions(std::string_view businessId, const StorefrontFilter& filter) {
    Conditions where(businessId, filter.search);
    std::string_view category = text::trim(filter.category);
    // "All" is compared exactly after trimming and means no filter; "all" would be looked up as a
    // category.
    if (!category.empty() && category != "All") {
        where.add(sql::kCondCategory, std::string(category));
    }
    std::string_view brand = text::trim(filter.brand);
    if (!brand.empty() && brand != "All") {
        where.add(sql::kCondBrand, std::string(brand));
    }
    return where;
}

} // namespace

Query storefrontCountQuery(std::string_view businessId, const StorefrontFilter& filter) {
    Conditions where = storefrontConditions(businessId, filter);
    // The braces evaluate from left to right and where() reads only the parts, so moving the
    // parameters out afterwards is sound.
    return {fmt::format("{}{}", sql::kCountStorefrontProducts, where.where()), std::move(where.params)};
}

Query storefrontPageQuery(std::string_view businessId, const StorefrontFilter& filter, std::int64_t limit,
                          std::int64_t offset) {
    Conditions where = storefrontConditions(businessId, filter);
    where.params.emplace_back(static_cast<long long>(limit));
    where.params.emplace_back(static_cast<long long>(offset));
    // Limit and offset are the last two parameters, hence size - 1 and size: with no filters they
    // are $2 and $3. Neither is range-checked here, so the caller must pass sensible values.
    std::string page =
        fmt::format(fmt::runtime(sql::kStorefrontProductsPage), where.params.size() - 1, where.params.size());
    return {fmt::format("{}{}{}", sql::kStorefrontProductsSelect, where.where(), page), std::move(where.params)};
}

std::int64_t countStorefrontProducts(db::Pool& pool, std::string_view businessId, const StorefrontFilter& filter) {
    Query query = storefrontCountQuery(businessId, filter);
    // Row 0 is read without an empty check, relying on the count statement to give a row even when
    // nothing matches.
    return step("count storefront products",
                [&] { return pool.exec(query.sql, query.params)[0].get<std::int64_t>(0); });
}

std::vector<StorefrontProduct> listStorefrontProducts(db::Pool& pool, std::string_view businessId,
                                                      const StorefrontFilter& filter, std::int64_t limit,
                                                      std::int64_t offset, bool includeInternal) {
    // The page and the count are separate statements, so a change of stock between them can make
    // the total differ from the products listed.
    Query query = storefrontPageQuery(businessId, filter, limit, offset);
    db::Result rows = step("query storefront products", [&] { return pool.exec(query.sql, query.params); });
    std::vector<StorefrontProduct> products;
    products.reserve(rows.size());
    for (const db::Row row : rows) {
        products.push_back(step("scan storefront product", [&] { return readProduct(row, includeInternal); }));
    }
    return products;
}

std::optional<StorefrontProduct> findStorefrontProduct(db::Pool& pool, std::string_view businessId,
                                                       std::string_view idOrCode, bool includeInternal) {
    return step("query storefront product", [&]() -> std::optional<StorefrontProduct> {
        // The identifier is passed twice, once as a code and once as an id, so one statement
        // serves both kinds of link.
        db::Result rows = pool.exec(sql::kGetStorefrontProduct, {businessId, idOrCode, asItemId(idOrCode)});
        if (rows.empty()) {
            return std::nullopt;
        }
        return readProduct(rows[0], includeInternal);
    });
}

std::optional<std::string> findStorefrontImageData(db::Pool& pool, std::string_view businessId,
                                                   std::string_view idOrCode) {
    return step("query product image", [&]() -> std::optional<std::string> {
        db::Result rows = pool.exec(sql::kGetStorefrontProductImage, {businessId, idOrCode, asItemId(idOrCode)});
        if (rows.empty()) {
            return std::nullopt;
        }
        // The image is column 1, not 0. nullopt is kept for a product that was not found; an empty
        // image text is returned as it is.
        return rows[0].get<std::string>(1);
    });
}

} // namespace veltmark::stock::repository
