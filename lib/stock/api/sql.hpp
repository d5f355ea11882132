#pragma once

// Every statement of the stock module. Values always travel as parameters;
// the item list and the storefront page are assembled from the fixed
// fragments below, with only placeholder numbers formatted in.
//
// Quantities are numeric(14, 3): a writer adds round(n, 3) to an item in the
// same transaction in which it stores n in a movement (which rounds the same
// way), so an item's quantity stays exactly the sum of its movements.

#include "lib/core/numbering/numbering.hpp"

#include <string>
#include <string_view>

namespace veltmark::stock::sql {

// The eighteen item columns, in the order `readItem` reads them.
#define VELTMARK_STOCK_STATUS                                                                  \
    "CASE WHEN quantity <= 0 THEN 'Out of Stock' "                                             \
    "WHEN low_stock_threshold > 0 AND quantity <= low_stock_threshold THEN 'Low Stock' "       \
    "ELSE 'In Stock' END AS stock_status"
#define VELTMARK_STOCK_ITEM_COLUMNS(IMAGE_DATA)                                                \
    "id::text, COALESCE(item_code, ''), business_id::text, name, brand, category, "            \
    "tracking_type, cost_price::float8, selling_price::float8, quantity::float8, "             \
    "low_stock_threshold::float8, image_name, " IMAGE_DATA ", notes, status, "                 \
    VELTMARK_STOCK_STATUS ", created_at, updated_at"
#define VELTMARK_STOCK_ITEM_WITH_IMAGE VELTMARK_STOCK_ITEM_COLUMNS("image_data")
#define VELTMARK_STOCK_ITEM_WITHOUT_IMAGE VELTMARK_STOCK_ITEM_COLUMNS("'' AS image_data")

// The ten movement columns, in the order `readMovement` reads them.
#define VELTMARK_STOCK_MOVEMENT_COLUMNS                                                        \
    "id::text, item_id::text, COALESCE(created_by::text, ''), movement_type, "                 \
    "quantity_delta::float8, cost_price::float8, selling_price::float8, "                      \
    "COALESCE(serials, '{}'::text[]), notes, created_at"

// ---- item reads -------------------------------------------------------------

inline constexpr std::string_view kListItemsWithImages =
    "SELECT " VELTMARK_STOCK_ITEM_WITH_IMAGE " FROM stock_items WHERE ";
inline constexpr std::string_view kListItemsWithoutImages =
    "SELECT " VELTMARK_STOCK_ITEM_WITHOUT_IMAGE " FROM stock_items WHERE ";
// A page of the item list: the id breaks ties so that pages never overlap or
// skip; `{0}` is the placeholder number of the page size.
inline constexpr std::string_view kListItemsPageOrder =
    " ORDER BY updated_at DESC, created_at DESC, id DESC LIMIT ${0}";
// The items after a cursor; `{0}`, `{1}`, `{2}`: updated and created in
// microseconds since 1970, and the id.
inline constexpr std::string_view kCondAfterCursor =
    "(updated_at, created_at, id) < ('epoch'::timestamptz + ${0}::int8 * interval '1 microsecond', "
    "'epoch'::timestamptz + ${1}::int8 * interval '1 microsecond', ${2}::uuid)";

// Conditions of the item list and the storefront list; `{0}` is a placeholder
// number.
inline constexpr std::string_view kCondBusinessActive = "business_id = $1 AND status = 'active'";
inline constexpr std::string_view kCondSearch =
    "(lower(item_code) LIKE lower(${0}) OR lower(name) LIKE lower(${0}) OR lower(brand) LIKE lower(${0}))";
inline constexpr std::string_view kCondCategory = "category = ${0}";
inline constexpr std::string_view kCondBrand = "brand = ${0}";
inline constexpr std::string_view kCondInStock =
    "(quantity > 0 AND (low_stock_threshold <= 0 OR quantity > low_stock_threshold))";
inline constexpr std::string_view kCondLowStock =
    "(quantity > 0 AND low_stock_threshold > 0 AND quantity <= low_stock_threshold)";
inline constexpr std::string_view kCondOutOfStock = "quantity <= 0";

inline constexpr std::string_view kGetItem =
    "SELECT " VELTMARK_STOCK_ITEM_WITH_IMAGE " FROM stock_items "
    "WHERE id = $1 AND business_id = $2 AND status = 'active'";

inline constexpr std::string_view kGetItemImageData =
    "SELECT image_data FROM stock_items WHERE id = $1 AND business_id = $2 AND status = 'active'";

/// Of several equal items the oldest, and of items made together the least id.
inline constexpr std::string_view kFindMatchingItem =
    "SELECT " VELTMARK_STOCK_ITEM_WITH_IMAGE " FROM stock_items "
    "WHERE business_id = $1 AND status = 'active' "
    "AND lower(name) = lower($2) AND lower(brand) = lower($3) AND lower(category) = lower($4) "
    "ORDER BY created_at ASC, stock_items.id ASC LIMIT 1";

inline constexpr std::string_view kListCategories =
    "SELECT DISTINCT category FROM stock_items "
    "WHERE business_id = $1 AND status = 'active' AND category <> '' ORDER BY category ASC";

inline constexpr std::string_view kListBrands =
    "SELECT DISTINCT brand FROM stock_items "
    "WHERE business_id = $1 AND status = 'active' AND brand <> '' ORDER BY brand ASC";

// ---- item writes ------------------------------------------------------------

/// $1 business, $2 name, $3 brand, $4 category, $5 tracking type, $6 cost
/// price, $7 selling price, $8 quantity, $9 low-stock threshold, $10 image
/// name, $11 image data, $12 notes.
inline const std::string kInsertItem = numbering::numberedInsert(numbering::Kind::Item,
    "INSERT INTO stock_items (business_id, item_code, name, brand, category, tracking_type, "
    "cost_price, selling_price, quantity, low_stock_threshold, image_name, image_data, notes) "
    "SELECT $1, numbering.code, $2, $3, $4, $5, $6, $7, round($8::numeric, 3), $9, $10, $11, $12 "
    "FROM numbering "
    "RETURNING " VELTMARK_STOCK_ITEM_WITH_IMAGE);

/// $1 business, $2 item, $3 acting user (empty: none), $4 type, $5 quantity
/// delta, $6 cost price, $7 selling price, $8 serials, $9 notes.
inline constexpr std::string_view kInsertMovement =
    "INSERT INTO stock_movements (business_id, item_id, created_by, movement_type, quantity_delta, "
    "cost_price, selling_price, serials, notes) "
    "VALUES ($1, $2, NULLIF($3, '')::uuid, $4, round($5::numeric, 3), $6, $7, $8, $9) "
    "RETURNING id::text";

inline constexpr std::string_view kUpdateItem =
    "UPDATE stock_items SET name = $3, brand = $4, category = $5, low_stock_threshold = $6, "
    "image_name = $7, image_data = $8, notes = $9, updated_at = now() "
    "WHERE id = $1 AND business_id = $2 AND status = 'active' "
    "RETURNING " VELTMARK_STOCK_ITEM_WITH_IMAGE;

inline constexpr std::string_view kArchiveItem =
    "UPDATE stock_items SET status = 'archived', updated_at = now() "
    "WHERE id = $1 AND business_id = $2 AND status = 'active' "
    "RETURNING " VELTMARK_STOCK_ITEM_WITHOUT_IMAGE;

/// The opening-stock and restock expenses of an item: rows keyed by the item
/// ($2, as text) or by any of its movements ($3, the same id).
inline constexpr std::string_view kDeleteItemLedger =
    "DELETE FROM finance_transactions WHERE business_id = $1 AND source = 'stock' "
    "AND (source_record_id = $2 OR source_record_id IN "
    "(SELECT id::text FROM stock_movements WHERE business_id = $1 AND item_id = $3))";

// ---- restocks ---------------------------------------------------------------

/// $1 item, $2 business, $3 units added, $4 cost price, $5 selling price.
inline constexpr std::string_view kRestockItem =
    "UPDATE stock_items SET quantity = quantity + round($3::numeric, 3), cost_price = $4, "
    "selling_price = $5, updated_at = now() "
    "WHERE id = $1 AND business_id = $2 AND status = 'active' "
    "RETURNING " VELTMARK_STOCK_ITEM_WITH_IMAGE;

/// Locks a restock movement for an edit: its exact quantity and its item's
/// name. $1 business, $2 item, $3 movement.
inline constexpr std::string_view kLockRestockForEdit =
    "SELECT m.quantity_delta::text, i.name FROM stock_movements m "
    "JOIN stock_items i ON i.id = m.item_id AND i.business_id = m.business_id "
    "WHERE m.business_id = $1 AND m.item_id = $2 AND m.id = $3 AND m.movement_type = 'restock' "
    "FOR UPDATE OF m";

/// Moves the item by (new quantity - current quantity) unless that takes it
/// below zero. $1 item, $2 business, $3 new quantity, $4 current quantity
/// (exact text), $5 cost price, $6 selling price.
inline constexpr std::string_view kApplyRestockEdit =
    "UPDATE stock_items SET quantity = quantity + (round($3::numeric, 3) - $4::numeric), "
    "cost_price = $5, selling_price = $6, updated_at = now() "
    "WHERE id = $1 AND business_id = $2 AND status = 'active' "
    "AND quantity + (round($3::numeric, 3) - $4::numeric) >= 0";

/// $1 business, $2 item, $3 movement, $4 quantity, $5 cost price, $6 selling
/// price, $7 serials, $8 notes.
inline constexpr std::string_view kUpdateRestockMovement =
    "UPDATE stock_movements SET quantity_delta = round($4::numeric, 3), cost_price = $5, "
    "selling_price = $6, serials = $7, notes = $8 "
    "WHERE business_id = $1 AND item_id = $2 AND id = $3 AND movement_type = 'restock' "
    "RETURNING " VELTMARK_STOCK_MOVEMENT_COLUMNS;

/// Locks a restock movement for its deletion; the eleventh column is its
/// exact quantity. $1 business, $2 item, $3 movement.
inline constexpr std::string_view kLockRestockForDelete =
    "SELECT " VELTMARK_STOCK_MOVEMENT_COLUMNS ", quantity_delta::text FROM stock_movements "
    "WHERE business_id = $1 AND item_id = $2 AND id = $3 AND movement_type = 'restock' "
    "FOR UPDATE";

/// Takes a deleted restock back out unless that leaves the item below zero.
/// $1 item, $2 business, $3 the restock's exact quantity.
inline constexpr std::string_view kTakeBackRestock =
    "UPDATE stock_items SET quantity = quantity - $3::numeric, updated_at = now() "
    "WHERE id = $1 AND business_id = $2 AND status = 'active' AND quantity - $3::numeric >= 0";

inline constexpr std::string_view kDeleteRestockMovement =
    "DELETE FROM stock_movements "
    "WHERE business_id = $1 AND item_id = $2 AND id = $3 AND movement_type = 'restock'";

// ---- movement reads -----------------------------------------------------------

inline constexpr std::string_view kGetMovement =
    "SELECT " VELTMARK_STOCK_MOVEMENT_COLUMNS " FROM stock_movements "
    "WHERE business_id = $1 AND item_id = $2 AND id = $3";

inline constexpr std::string_view kListMovements =
    "SELECT " VELTMARK_STOCK_MOVEMENT_COLUMNS " FROM stock_movements "
    "WHERE business_id = $1 AND item_id = $2";

/// A serial is in stock when a positive movement of the item lists it and no
/// negative one does.
inline constexpr std::string_view kListAvailableSerials =
    "SELECT serial FROM ("
    "SELECT unnest(serials) AS serial FROM stock_movements "
    "WHERE business_id = $1 AND item_id = $2 AND quantity_delta > 0 "
    "EXCEPT "
    "SELECT unnest(serials) FROM stock_movements "
    "WHERE business_id = $1 AND item_id = $2 AND quantity_delta < 0"
    ") available WHERE serial <> '' ORDER BY serial ASC";

/// Of the serials $2 (text[], in the order sent), at most five that are in
/// stock anywhere in business $1: listed by a positive movement of an item
/// and by no negative movement of the same item, compared exactly. The
/// movement $3 (its id; empty for none) does not count: an edit
/// replaces its serials. The per-business serial keys index finds the
/// movements that name them.
inline constexpr std::string_view kSerialsInStock = R"sql(
WITH incoming AS (
    SELECT x.serial, x.n FROM unnest($2::text[]) WITH ORDINALITY AS x(serial, n) WHERE x.serial <> ''
), named AS (
    SELECT m.item_id, m.quantity_delta, s.serial
    FROM stock_movements m CROSS JOIN LATERAL unnest(m.serials) AS s(serial)
    WHERE m.business_id::text = $1::text
      AND stock_serial_keys(m.business_id, m.serials)
          && (SELECT array_agg($1::text || ':' || lower(serial)) FROM incoming)
      AND m.id IS DISTINCT FROM NULLIF($3::text, '')::uuid
      AND s.serial IN (SELECT serial FROM incoming)
)
SELECT i.serial FROM incoming i
WHERE EXISTS (
    SELECT 1 FROM named p
    WHERE p.serial = i.serial AND p.quantity_delta > 0
      AND NOT EXISTS (SELECT 1 FROM named q
                      WHERE q.serial = i.serial AND q.item_id = p.item_id AND q.quantity_delta < 0))
ORDER BY i.n LIMIT 5
)sql";

// ---- storefront ---------------------------------------------------------------

#define VELTMARK_STOREFRONT_PRODUCT_COLUMNS                                                    \
    "id::text, COALESCE(item_code, ''), name, brand, category, selling_price::float8, "        \
    "quantity::float8, (quantity > 0) AS in_stock, "                                           \
    "(image_data IS NOT NULL AND LENGTH(image_data) > 0) AS has_image, cost_price::float8, "   \
    "COALESCE(tracking_type, ''), low_stock_threshold::float8, COALESCE(notes, '')"

inline constexpr std::string_view kCountStorefrontProducts = "SELECT COUNT(*) FROM stock_items WHERE ";
inline constexpr std::string_view kStorefrontProductsSelect =
    "SELECT " VELTMARK_STOREFRONT_PRODUCT_COLUMNS " FROM stock_items WHERE ";
/// Newest first; items received together share one creation time, and the
/// id orders them so that pages neither repeat nor skip one (the column, not
/// its text selected as `id`). `{0}` and `{1}` are the placeholder numbers
/// of the limit and the offset.
inline constexpr std::string_view kStorefrontProductsPage =
    " ORDER BY created_at DESC, stock_items.id DESC LIMIT ${0} OFFSET ${1}";

/// $1 business, $2 the identifier as an item code, $3 the identifier as an
/// item id (null unless it is a uuid in canonical text), so that either side
/// of the match can use an index.
inline constexpr std::string_view kGetStorefrontProduct =
    "SELECT " VELTMARK_STOREFRONT_PRODUCT_COLUMNS " FROM stock_items "
    "WHERE business_id = $1 AND (item_code = $2 OR id = $3) AND status = 'active'";

inline constexpr std::string_view kGetStorefrontProductImage =
    "SELECT COALESCE(image_name, ''), COALESCE(image_data, '') FROM stock_items "
    "WHERE business_id = $1 AND (item_code = $2 OR id = $3) AND status = 'active'";

#undef VELTMARK_STOREFRONT_PRODUCT_COLUMNS
#undef VELTMARK_STOCK_MOVEMENT_COLUMNS
#undef VELTMARK_STOCK_ITEM_WITHOUT_IMAGE
#undef VELTMARK_STOCK_ITEM_WITH_IMAGE
#undef VELTMARK_STOCK_ITEM_COLUMNS
#undef VELTMARK_STOCK_STATUS

} // namespace veltmark::stock::sql
