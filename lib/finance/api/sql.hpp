#pragma once

#include <string_view>

namespace veltmark::finance::sql {

// The eighteen columns of a transaction, in the order `readTransaction` reads.
#define VELTMARK_FINANCE_COLUMNS                                                                       \
    " id::text, business_id::text, transaction_no, transaction_date::text, transaction_type, category," \
    " counterparty, account, reference, description, amount::float8, status, notes, source,"            \
    " source_record_id, source_payment_id, created_at, updated_at "

// ---- list ------------------------------------------------------------------------
// The list is assembled from these pieces; only placeholder numbers are
// formatted in. Conditions: the business ($1) and not deleted, then the type,
// the status and the search pattern, each when given.
inline constexpr std::string_view kListHead =
    "SELECT" VELTMARK_FINANCE_COLUMNS "FROM finance_transactions WHERE business_id = $1 AND status <> 'Deleted'";
inline constexpr std::string_view kListTypeCondition = " AND transaction_type = ${}";
inline constexpr std::string_view kListStatusCondition = " AND status = ${}";
inline constexpr std::string_view kListSearchCondition =
    " AND (lower(transaction_no) LIKE lower(${0}) OR lower(category) LIKE lower(${0})"
    " OR lower(counterparty) LIKE lower(${0}) OR lower(reference) LIKE lower(${0})"
    " OR lower(description) LIKE lower(${0}))";

// ---- one row ---------------------------------------------------------------------

/// $1 id, $2 business.
inline constexpr std::string_view kGetTransaction =
    "SELECT" VELTMARK_FINANCE_COLUMNS
    "FROM finance_transactions WHERE id = $1 AND business_id = $2 AND status <> 'Deleted'";

/// $1 id, $2 business, $3 date "YYYY-MM-DD", $4 type, $5 category,
/// $6 counterparty, $7 account, $8 reference, $9 description, $10 amount,
/// $11 status, $12 notes.
inline constexpr std::string_view kUpdateTransaction =
    "UPDATE finance_transactions SET transaction_date = $3::date, transaction_type = $4, category = $5,"
    " counterparty = $6, account = $7, reference = $8, description = $9, amount = $10::numeric, status = $11,"
    " notes = $12, updated_at = now()"
    " WHERE id = $1 AND business_id = $2 AND status <> 'Deleted'"
    " RETURNING" VELTMARK_FINANCE_COLUMNS;

/// $1 id, $2 business.
inline constexpr std::string_view kArchiveTransaction =
    "UPDATE finance_transactions SET status = 'Deleted', updated_at = now()"
    " WHERE id = $1 AND business_id = $2 AND status <> 'Deleted'"
    " RETURNING" VELTMARK_FINANCE_COLUMNS;

// ---- backfill --------------------------------------------------------------------

/// Serialises the backfills of business $1 (on every server sharing the
/// database) until the transaction ends.
inline constexpr std::string_view kLockBackfill =
    "SELECT pg_advisory_xact_lock(hashtextextended('finance.backfill:' || $1::text, 0))";

/// Sale payments of business $1 without a ledger row of their own (whatever
/// its status), each with what the business keeps of it: the part that still
/// falls within the sale's total after the sale's payments before it (in the
/// sale's payment order), the rest being change (the rule of
/// amounts::keptCents). Payments of which nothing is kept are no candidates.
/// The sales are locked FOR SHARE, so a deletion of one waits for the
/// backfill and then removes its rows too.
inline constexpr std::string_view kPosBackfillCandidates = R"sql(
WITH paid AS (
    SELECT p.id, p.sale_id, p.business_id, p.method, p.reference, p.amount, p.created_at,
           COALESCE(sum(p.amount) OVER (PARTITION BY p.sale_id ORDER BY p.position, p.created_at, p.id
                                        ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS paid_before
    FROM sale_payments AS p
    WHERE p.business_id = $1
)
SELECT s.id::text, s.receipt_number, s.customer_name, p.id::text, p.method, p.reference,
       LEAST(p.amount, GREATEST(s.total_amount - p.paid_before, 0))::float8, p.created_at
FROM paid AS p
JOIN sales AS s ON s.id = p.sale_id AND s.business_id = p.business_id
WHERE p.amount > 0 AND s.total_amount - p.paid_before > 0
  AND NOT EXISTS (
      SELECT 1 FROM finance_transactions AS f
      WHERE f.business_id = $1 AND f.source = 'pos' AND f.source_payment_id = p.id::text)
ORDER BY p.created_at, p.id
FOR SHARE OF s
)sql";

/// Payments of the live purchase orders of business $1 without a ledger row;
/// the orders are locked FOR SHARE. The date is the payment's (NULL when it
/// has none) and the order's creation time. Ordered by payment only: the
/// day order is set by the caller from the day that each row is booked on
/// (an undated payment's is the server's local day of the order's creation,
/// which this session's UTC day may not be).
inline constexpr std::string_view kPurchasingBackfillCandidates = R"sql(
SELECT o.id::text, o.reference, o.supplier_name, p.id::text, p.payment_date::text, o.created_at,
       p.method, p.reference, p.amount::float8
FROM purchase_order_payments AS p
JOIN purchase_orders AS o ON o.id = p.purchase_order_id AND o.business_id = p.business_id
WHERE p.business_id = $1 AND p.amount > 0 AND o.status IS DISTINCT FROM 'Deleted'
  AND NOT EXISTS (
      SELECT 1 FROM finance_transactions AS f
      WHERE f.business_id = $1 AND f.source = 'purchasing' AND f.source_payment_id = p.id::text)
ORDER BY p.id
FOR SHARE OF o
)sql";

/// Costed opening stock and restocks of live items of business $1 without a
/// ledger row; the amount is quantity times cost in exact decimals, rounded
/// to cents. The movements are locked FOR SHARE.
inline constexpr std::string_view kStockBackfillCandidates = R"sql(
SELECT m.id::text, i.name, m.movement_type, round(m.quantity_delta * m.cost_price, 2)::float8, m.notes,
       m.created_at
FROM stock_movements AS m
JOIN stock_items AS i ON i.id = m.item_id AND i.business_id = m.business_id
WHERE m.business_id = $1 AND m.movement_type IN ('initial', 'restock')
  AND m.quantity_delta > 0 AND m.cost_price > 0 AND round(m.quantity_delta * m.cost_price, 2) > 0
  AND i.status IS DISTINCT FROM 'archived'
  AND NOT EXISTS (
      SELECT 1 FROM finance_transactions AS f
      WHERE f.business_id = $1 AND f.source = 'stock' AND f.source_record_id = m.id::text)
ORDER BY m.created_at, m.id
FOR SHARE OF m
)sql";

} // namespace veltmark::finance::sql
