#pragma once

// Every statement of the purchasing module. Values always travel as
// parameters, and every statement names the business it works in.
//
// Quantities are numeric(14, 3): receiving adds a line's stored quantity to
// its stock item in the same transaction that writes the movement with that
// very quantity, so an item's quantity stays the sum of its movements.

#include "lib/core/numbering/numbering.hpp"

#include <string>
#include <string_view>

namespace veltmark::purchasing::sql {

// The eighteen summary columns of an order `o`, in the order `readOrderSummary`
// reads them; `l` holds the sums of its lines and `p` of its payments, summed
// apart so that lines and payments never multiply each other.
#define VELTMARK_PURCHASE_COLUMNS                                                                          \
    "SELECT o.id::text, o.business_id::text, COALESCE(o.order_number, ''), "                              \
    "COALESCE(o.supplier_id::text, ''), o.supplier_name, o.reference, COALESCE(o.expected_date::text, ''), " \
    "o.delivery_fee::float8, o.notes, o.status, o.payment_status, o.received_at, o.created_at, "           \
    "o.updated_at, COALESCE(l.line_count, 0), COALESCE(l.units, 0)::float8, "                              \
    "COALESCE(l.subtotal, 0)::float8, COALESCE(p.paid, 0)::float8 "

// ---- reads --------------------------------------------------------------------

/// The business's orders but the deleted ones, last changed first. $1
/// business; $2 search pattern ("%text%", null: none), lower-cased here and
/// matched against number, supplier, reference and id; $3 status (null: any); $4
/// supplier name (null: any).
inline constexpr std::string_view kListPurchases =
    VELTMARK_PURCHASE_COLUMNS
    "FROM purchase_orders o "
    // Each order's lines and payments summed beside it, from the indexes by
    // business and order: the orders keep the order of their own index, so
    // the list streams from its first row, and a list carrying on after an
    // order sums only the orders after it.
    "LEFT JOIN LATERAL (SELECT COUNT(*)::int AS line_count, SUM(i.quantity) AS units, "
    "SUM(i.quantity * i.unit_cost) AS subtotal FROM purchase_order_items i "
    "WHERE i.business_id = $1 AND i.purchase_order_id = o.id) l ON true "
    "LEFT JOIN LATERAL (SELECT SUM(pp.amount) AS paid FROM purchase_order_payments pp "
    "WHERE pp.business_id = $1 AND pp.purchase_order_id = o.id) p ON true "
    "WHERE o.business_id = $1 AND o.status <> 'Deleted' "
    "AND ($2::text IS NULL OR lower(o.order_number) LIKE lower($2) OR lower(o.supplier_name) LIKE lower($2) "
    "OR lower(o.reference) LIKE lower($2) OR o.id::text LIKE lower($2)) "
    "AND ($3::text IS NULL OR o.status = $3) "
    "AND ($4::text IS NULL OR o.supplier_name = $4)";

/// $1 business, $2 order.
inline constexpr std::string_view kGetPurchase =
    VELTMARK_PURCHASE_COLUMNS
    "FROM purchase_orders o "
    // Only this order's lines and payments are summed.
    "LEFT JOIN LATERAL (SELECT COUNT(*)::int AS line_count, SUM(i.quantity) AS units, "
    "SUM(i.quantity * i.unit_cost) AS subtotal FROM purchase_order_items i "
    "WHERE i.purchase_order_id = o.id AND i.business_id = $1) l ON true "
    "LEFT JOIN LATERAL (SELECT SUM(pp.amount) AS paid FROM purchase_order_payments pp "
    "WHERE pp.purchase_order_id = o.id AND pp.business_id = $1) p ON true "
    "WHERE o.business_id = $1 AND o.id = $2 AND o.status <> 'Deleted'";

/// $1 business, $2 order; in the order the lines were sent.
inline constexpr std::string_view kListItems =
    "SELECT id::text, COALESCE(stock_item_id::text, ''), item_name, brand, category, tracking_type, "
    "quantity::float8, unit_cost::float8, (quantity * unit_cost)::float8 FROM purchase_order_items "
    "WHERE business_id = $1 AND purchase_order_id = $2 ORDER BY position, created_at, id";

/// $1 business, $2 order; in the order the payments were sent.
inline constexpr std::string_view kListPayments =
    "SELECT id::text, COALESCE(payment_date::text, ''), method, reference, amount::float8 "
    "FROM purchase_order_payments WHERE business_id = $1 AND purchase_order_id = $2 "
    "ORDER BY position, created_at, id";

// ---- references of a draft ---------------------------------------------------------

/// $1 business, $2 supplier id.
inline constexpr std::string_view kSupplierExists =
    "SELECT EXISTS (SELECT 1 FROM suppliers WHERE business_id = $1 AND id = $2::uuid)";

/// Of the ids $2 (uuid[]), those of stock items of business $1 (any status),
/// each with its tracking type as stored and whether it is active.
inline constexpr std::string_view kLinkedItems =
    "SELECT id::text, COALESCE(tracking_type, ''), status = 'active' FROM stock_items "
    "WHERE business_id = $1 AND id = ANY($2::uuid[])";

// ---- create, update, archive ------------------------------------------------------

/// Inserts an order with the business's next purchase number. $1 business,
/// $2 supplier id (may be empty), $3 supplier name, $4 reference,
/// $5 expected date (may be empty), $6 delivery fee, $7 notes, $8 status,
/// $9 payment status.
inline const std::string kInsertPurchase = numbering::numberedInsert(numbering::Kind::Purchase,
    "INSERT INTO purchase_orders (business_id, order_number, supplier_id, supplier_name, reference, "
    "expected_date, delivery_fee, notes, status, payment_status) "
    "SELECT $1, numbering.code, NULLIF($2, '')::uuid, $3, $4, NULLIF($5, '')::date, $6, $7, $8, $9 "
    "FROM numbering RETURNING id::text");

/// $1 business, $2 order, $3 stock item (may be empty), $4 name, $5 brand,
/// $6 category, $7 tracking type, $8 quantity, $9 unit cost, $10 position.
inline constexpr std::string_view kInsertLine =
    "INSERT INTO purchase_order_items (business_id, purchase_order_id, stock_item_id, item_name, brand, "
    "category, tracking_type, quantity, unit_cost, position) "
    "VALUES ($1, $2, NULLIF($3, '')::uuid, $4, $5, $6, $7, $8, $9, $10)";

/// $1 business, $2 order, $3 date (may be empty), $4 method, $5 reference,
/// $6 amount, $7 position.
inline constexpr std::string_view kInsertPayment =
    "INSERT INTO purchase_order_payments (business_id, purchase_order_id, payment_date, method, reference, "
    "amount, position) VALUES ($1, $2, NULLIF($3, '')::date, $4, $5, $6, $7)";

/// Only an order that is neither deleted nor received changes. $1 business,
/// $2 order, then as kInsertPurchase from $3 on (supplier id ... payment
/// status).
inline constexpr std::string_view kUpdatePurchase =
    "UPDATE purchase_orders SET supplier_id = NULLIF($3, '')::uuid, supplier_name = $4, reference = $5, "
    "expected_date = NULLIF($6, '')::date, delivery_fee = $7, notes = $8, status = $9, payment_status = $10, "
    "updated_at = now() "
    "WHERE business_id = $1 AND id = $2 AND status <> 'Deleted' AND received_at IS NULL RETURNING id::text";

/// $1 business, $2 order.
inline constexpr std::string_view kDeleteLines =
    "DELETE FROM purchase_order_items WHERE business_id = $1 AND purchase_order_id = $2";
inline constexpr std::string_view kDeletePayments =
    "DELETE FROM purchase_order_payments WHERE business_id = $1 AND purchase_order_id = $2";

/// Locks an order that can still be changed (neither deleted nor received)
/// and gives its id. $1 business, $2 order.
inline constexpr std::string_view kLockEditableOrder =
    "SELECT id::text FROM purchase_orders "
    "WHERE business_id = $1 AND id = $2 AND status <> 'Deleted' AND received_at IS NULL FOR UPDATE";

/// $1 business, $2 order; gives the stored reference.
inline constexpr std::string_view kArchivePurchase =
    "UPDATE purchase_orders SET status = 'Deleted', updated_at = now() "
    "WHERE business_id = $1 AND id = $2 AND status <> 'Deleted' AND received_at IS NULL RETURNING reference";

// ---- receiving ----------------------------------------------------------------

/// Locks the order until the receipt ends and tells whether it is received.
/// $1 business, $2 order.
inline constexpr std::string_view kLockReceiveState =
    "SELECT id::text, received_at IS NOT NULL FROM purchase_orders "
    "WHERE business_id = $1 AND id = $2 AND status <> 'Deleted' FOR UPDATE";

/// The order's lines as sent, each with the tracking type of its linked
/// item (of any status) when that has one. Quantities and costs also as
/// exact texts. $1 business, $2 order.
inline constexpr std::string_view kListReceivingLines =
    "SELECT l.id::text, COALESCE(l.stock_item_id::text, ''), l.item_name, l.brand, l.category, "
    "COALESCE(NULLIF(s.tracking_type, ''), NULLIF(l.tracking_type, ''), 'bulk'), l.quantity::float8, "
    "l.quantity::text, l.unit_cost::text "
    "FROM purchase_order_items l LEFT JOIN stock_items s ON s.id = l.stock_item_id AND s.business_id = $1 "
    "WHERE l.business_id = $1 AND l.purchase_order_id = $2 ORDER BY l.position, l.created_at, l.id";

/// Of the serials $2 (text[], in the order sent), at most five that a stock
/// movement of business $1 already names, compared in lower case; through
/// the per-business serial keys index.
inline constexpr std::string_view kFindExistingSerials = R"sql(
WITH incoming AS (
    SELECT x.serial, x.n, $1::text || ':' || lower(x.serial) AS key
    FROM unnest($2::text[]) WITH ORDINALITY AS x(serial, n)
), known AS (
    SELECT k.key
    FROM stock_movements m CROSS JOIN LATERAL unnest(stock_serial_keys(m.business_id, m.serials)) AS k(key)
    -- The keys carry the business; the business is compared as text so that
    -- it filters the few rows the keys find instead of reading the whole
    -- business's movement index.
    WHERE m.business_id::text = $1::text
      AND stock_serial_keys(m.business_id, m.serials) && (SELECT array_agg(key) FROM incoming)
)
SELECT i.serial FROM incoming i WHERE i.key IN (SELECT key FROM known) ORDER BY i.n LIMIT 5
)sql";

/// Which of the ids $2 (uuid[]) are active items of business $1.
inline constexpr std::string_view kActiveItems =
    "SELECT id::text, tracking_type FROM stock_items "
    "WHERE business_id = $1 AND id = ANY($2::uuid[]) AND status = 'active'";

/// For each (name $2[n], brand $3[n], category $4[n]), the oldest active item
/// of business $1 with the same three, compared in lower case.
inline constexpr std::string_view kMatchItems =
    "SELECT DISTINCT ON (k.n) k.n::int, s.id::text, s.tracking_type "
    "FROM unnest($2::text[], $3::text[], $4::text[]) WITH ORDINALITY AS k(name, brand, category, n) "
    "JOIN stock_items s ON s.business_id = $1 AND s.status = 'active' AND lower(s.name) = lower(k.name) "
    "AND lower(s.brand) = lower(k.brand) AND lower(s.category) = lower(k.category) "
    "ORDER BY k.n, s.created_at, s.id";

/// Locks the items $2 (uuid[]) of business $1 in ascending id.
inline constexpr std::string_view kLockItems =
    "SELECT id::text FROM stock_items WHERE business_id = $1 AND id = ANY($2::uuid[]) ORDER BY id FOR UPDATE";

/// A new item that receiving fills: no code, no stock until its movement is
/// written. $1 business, $2 name, $3 brand, $4 category, $5 tracking type,
/// $6 unit cost (cost and selling price).
inline constexpr std::string_view kInsertReceivedItem =
    "INSERT INTO stock_items (business_id, name, brand, category, tracking_type, cost_price, selling_price, "
    "quantity, low_stock_threshold) VALUES ($1, $2, $3, $4, $5, $6::numeric, $6::numeric, 0, 0) "
    "RETURNING id::text";

/// $1 business, $2 item, $3 quantity (exact text), $4 unit cost.
inline constexpr std::string_view kAddReceivedStock =
    "UPDATE stock_items SET quantity = quantity + $3::numeric, cost_price = $4::numeric, updated_at = now() "
    "WHERE business_id = $1 AND id = $2";

/// $1 business, $2 line, $3 stock item.
inline constexpr std::string_view kLinkLine =
    "UPDATE purchase_order_items SET stock_item_id = $3 WHERE business_id = $1 AND id = $2";

/// $1 business, $2 item, $3 acting user, $4 quantity (exact text), $5 unit
/// cost (cost and selling price), $6 serials, $7 notes.
inline constexpr std::string_view kInsertReceiveMovement =
    "INSERT INTO stock_movements (business_id, item_id, created_by, movement_type, quantity_delta, cost_price, "
    "selling_price, serials, notes) "
    "VALUES ($1, $2, NULLIF($3, '')::uuid, 'purchase_receive', $4::numeric, $5::numeric, $5::numeric, $6, $7)";

/// $1 business, $2 order.
inline constexpr std::string_view kMarkReceived =
    "UPDATE purchase_orders SET received_at = now(), updated_at = now(), status = 'Received' "
    "WHERE business_id = $1 AND id = $2";

#undef VELTMARK_PURCHASE_COLUMNS

} // namespace veltmark::purchasing::sql
