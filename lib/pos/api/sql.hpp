#pragma once

// Every statement of the sales module. Values always travel as parameters.
//
// Quantities are numeric(14, 3): a line takes round(n, 3) from its item in the
// same transaction in which it stores n (rounded the same way) on its line and
// its movement, so an item's quantity stays the sum of its movements.

#include "lib/core/numbering/numbering.hpp"
#include "lib/finance/api/ledger/sql.hpp"

#include <string>
#include <string_view>

namespace veltmark::pos::sql {

// The twenty sale columns of `sales s`, in the order `readSale` reads them.
#define VELTMARK_SALE_COLUMNS                                                                      \
    "s.id::text, s.business_id::text, COALESCE(s.customer_id::text, ''), s.customer_name, "        \
    "s.customer_phone, s.receipt_number, s.subtotal::float8, s.discount_amount::float8, "          \
    "s.tax_amount::float8, s.prices_include_tax, s.total_amount::float8, s.amount_paid::float8, "  \
    "s.change_due::float8, s.payment_status, s.status, COALESCE(s.channel, 'pos'), "               \
    "COALESCE(s.notes, ''), COALESCE(s.shipping_address, ''), s.created_at, s.updated_at"

// The seven line columns and the five payment columns, in reading order.
#define VELTMARK_SALE_ITEM_COLUMNS                                                                 \
    "id::text, COALESCE(stock_item_id::text, ''), item_name, quantity::float8, unit_price::float8, " \
    "line_total::float8, COALESCE(serials, '{}'::text[])"
#define VELTMARK_SALE_PAYMENT_COLUMNS "id::text, method, amount::float8, reference, created_at"

// ---- reads --------------------------------------------------------------------

/// The 250 newest sales of business $1 with the sum of their lines'
/// quantities and their distinct payment methods in text order.
inline constexpr std::string_view kListSales =
    "WITH recent AS ("
    "  SELECT s.id AS sale_uuid, " VELTMARK_SALE_COLUMNS
    "  FROM sales s WHERE s.business_id = $1 ORDER BY s.created_at DESC, s.id DESC LIMIT 250"
    "), item_counts AS ("
    "  SELECT si.sale_id, SUM(si.quantity)::float8 AS item_count FROM sale_items si"
    "  WHERE si.business_id = $1 AND si.sale_id IN (SELECT sale_uuid FROM recent) GROUP BY si.sale_id"
    "), payment_methods AS ("
    "  SELECT sp.sale_id, string_agg(DISTINCT sp.method, ', ' ORDER BY sp.method) AS methods"
    "  FROM sale_payments sp"
    "  WHERE sp.business_id = $1 AND sp.sale_id IN (SELECT sale_uuid FROM recent) GROUP BY sp.sale_id"
    ") "
    "SELECT r.*, COALESCE(ic.item_count, 0), COALESCE(pm.methods, '') FROM recent r "
    "LEFT JOIN item_counts ic ON ic.sale_id = r.sale_uuid "
    "LEFT JOIN payment_methods pm ON pm.sale_id = r.sale_uuid WHERE true";

/// $1 sale, $2 business.
inline constexpr std::string_view kGetSale =
    "SELECT " VELTMARK_SALE_COLUMNS " FROM sales s WHERE s.id = $1 AND s.business_id = $2";

/// $1 sale, $2 business; in the order the lines were sent.
#define VELTMARK_LIST_SALE_ITEMS                                  \
    "SELECT " VELTMARK_SALE_ITEM_COLUMNS " FROM sale_items " \
    "WHERE sale_id = $1 AND business_id = $2 ORDER BY position, created_at, id"
inline constexpr std::string_view kListSaleItems = VELTMARK_LIST_SALE_ITEMS;
/// The same, but no more than 1,001 lines: one more than a write may carry.
inline constexpr std::string_view kListSaleItemsBounded = VELTMARK_LIST_SALE_ITEMS " LIMIT 1001";

/// $1 sale, $2 business; in the order the payments were taken.
inline constexpr std::string_view kListSalePayments =
    "SELECT " VELTMARK_SALE_PAYMENT_COLUMNS " FROM sale_payments "
    "WHERE sale_id = $1 AND business_id = $2 ORDER BY position, created_at, id";

// ---- creation -----------------------------------------------------------------
//
// A sale's transaction runs on generic plans (planned once per connection),
// so its rows looked up by id check the business with IS NOT DISTINCT FROM,
// which no index serves: the row is always found by its key. With `=`, a plan
// made while the table had no statistics yet (a new shop) could walk every
// row of the business through the business's index, at every sale.

/// Inserts a till sale with the business's next receipt number. A customer id
/// counts only when it names a customer of the business. $1 business,
/// $2 customer id (text, may be empty), $3 customer name, $4 phone,
/// $5 subtotal, $6 discount, $7 tax, $8 prices include tax, $9 total,
/// $10 amount paid, $11 change, $12 payment status, $13 acting user,
/// $14 the sale's new id.
inline const std::string kInsertSale = numbering::numberedInsert(numbering::Kind::Receipt,
    "INSERT INTO sales AS s (id, business_id, customer_id, customer_name, customer_phone, receipt_number, "
    "subtotal, discount_amount, tax_amount, prices_include_tax, total_amount, amount_paid, change_due, "
    "payment_status, created_by) "
    "SELECT $14::uuid, $1, (SELECT c.id FROM customers c WHERE c.id = NULLIF($2, '')::uuid "
    "AND c.business_id IS NOT DISTINCT FROM $1), "
    "$3, $4, numbering.code, $5, $6, $7, $8, $9, $10, $11, $12, NULLIF($13, '')::uuid "
    "FROM numbering "
    "RETURNING " VELTMARK_SALE_COLUMNS);

/// Whether $2 (text) names a customer of business $1.
inline constexpr std::string_view kCustomerExists =
    "SELECT EXISTS (SELECT 1 FROM customers c WHERE c.id = NULLIF($2, '')::uuid "
    "AND c.business_id IS NOT DISTINCT FROM $1)";

/// Locks the active items of business $1 among the ids $2 (uuid[]), in
/// ascending id so that every writer takes stock rows in one order; each row
/// also gives the transaction's time.
inline constexpr std::string_view kLockSaleStockItems =
    "SELECT id::text, name, tracking_type, quantity::float8, low_stock_threshold::float8, now() "
    "FROM stock_items WHERE business_id = $1 AND id = ANY($2::uuid[]) AND status = 'active' "
    "ORDER BY id FOR UPDATE";

/// Of the pairs (item $2[i], serial $3[i]), those in stock: listed by a
/// positive movement of the item and by no negative one. $1 business.
inline constexpr std::string_view kAvailableSerials =
    "SELECT w.item_id::text, w.serial "
    "FROM (SELECT DISTINCT item_id, serial FROM unnest($2::uuid[], $3::text[]) AS x(item_id, serial)) w "
    "WHERE w.serial <> '' "
    "AND EXISTS (SELECT 1 FROM stock_movements m WHERE m.business_id = $1 AND m.item_id = w.item_id "
    "AND m.quantity_delta > 0 AND w.serial = ANY(m.serials)) "
    "AND NOT EXISTS (SELECT 1 FROM stock_movements m WHERE m.business_id = $1 AND m.item_id = w.item_id "
    "AND m.quantity_delta < 0 AND w.serial = ANY(m.serials))";

/// $1 item, $2 business, $3 quantity taken.
inline constexpr std::string_view kDeductStock =
    "UPDATE stock_items SET quantity = quantity - round($3::numeric, 3), updated_at = now() "
    "WHERE id = $1 AND business_id = $2";

/// $1 business, $2 item, $3 acting user, $4 quantity sold, $5 unit price,
/// $6 serials, $7 notes.
inline constexpr std::string_view kInsertSaleMovement =
    "INSERT INTO stock_movements (business_id, item_id, created_by, movement_type, quantity_delta, "
    "selling_price, serials, notes) "
    "VALUES ($1, $2, NULLIF($3, '')::uuid, 'sale', -round($4::numeric, 3), $5, $6, $7)";

/// $1 business, $2 sale, $3 item, $4 item name, $5 quantity, $6 unit price,
/// $7 line total, $8 serials, $9 position.
inline constexpr std::string_view kInsertSaleItem =
    "INSERT INTO sale_items (business_id, sale_id, stock_item_id, item_name, quantity, unit_price, "
    "line_total, serials, position) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
    "RETURNING " VELTMARK_SALE_ITEM_COLUMNS;

/// A payment that books nothing. $1 business, $2 sale, $3 method, $4 amount,
/// $5 reference, $6 position.
inline constexpr std::string_view kInsertSalePayment =
    "INSERT INTO sale_payments (business_id, sale_id, method, amount, reference, position) "
    "VALUES ($1, $2, $3, $4, $5, $6) "
    "RETURNING " VELTMARK_SALE_PAYMENT_COLUMNS;

/// A payment and, from the inserted row, its income row in the ledger, in one
/// statement. The ledger row is numbered exactly as the ledger writer numbers
/// (lib/finance/api/ledger/sql.hpp): the larger of the business's sequence
/// row and the highest number in use plus one, the sequence row locked until
/// the transaction ends. Its reference is the payment's, else the sale's
/// receipt number, read from the sale row. $1 business, $2 sale, $3 method,
/// $4 amount, $5 reference, $6 position, $7 ledger date "YYYY-MM-DD",
/// $8 counterparty, $9 the amount booked (what the business keeps of it).
inline constexpr std::string_view kInsertSalePaymentWithLedger = R"sql(
WITH payment AS (
    INSERT INTO sale_payments (business_id, sale_id, method, amount, reference, position)
    VALUES ($1, $2, $3, $4, $5, $6)
    RETURNING id, method, amount, reference, created_at
),
sale AS (
    SELECT receipt_number FROM sales WHERE id = $2 AND business_id IS NOT DISTINCT FROM $1
),
)sql" VELTMARK_LEDGER_NUMBER_STEPS R"sql(,
entry AS (
    INSERT INTO finance_transactions (
        business_id, transaction_no, transaction_date, transaction_type, category, counterparty,
        account, reference, description, amount, status, notes, source, source_record_id,
        source_payment_id)
    SELECT $1, 'FIN-' || lpad(sequence.number::text, GREATEST(5, length(sequence.number::text)), '0'),
           $7::date, 'Income', 'Sales Revenue', $8, payment.method,
           COALESCE(NULLIF(payment.reference, ''), sale.receipt_number), 'POS sale ' || sale.receipt_number,
           round($9::numeric, 2), 'Cleared', '', 'pos', $2::text, payment.id::text
    FROM sequence, payment, sale
    RETURNING id
)
SELECT id::text, method, amount::float8, reference, created_at FROM payment
)sql";

// ---- edits, payments and status ---------------------------------------------------

/// $1 sale, $2 business.
inline constexpr std::string_view kLockSaleForUpdate =
    "SELECT id::text, subtotal::float8, receipt_number FROM sales "
    "WHERE id = $1 AND business_id = $2 FOR UPDATE";

/// Gives the customer id as stored: empty unless $3 names a customer of the
/// business. $1 sale, $2 business, $3 customer id, $4 name, $5 phone,
/// $6 discount, $7 tax, $8 prices include tax, $9 total, $10 amount paid,
/// $11 change, $12 payment status.
inline constexpr std::string_view kUpdateSale =
    "UPDATE sales SET customer_id = (SELECT c.id FROM customers c "
    "WHERE c.id = NULLIF($3, '')::uuid AND c.business_id = $2), "
    "customer_name = $4, customer_phone = $5, discount_amount = $6, tax_amount = $7, "
    "prices_include_tax = $8, total_amount = $9, amount_paid = $10, change_due = $11, "
    "payment_status = $12, updated_at = now() "
    "WHERE id = $1 AND business_id = $2 "
    "RETURNING COALESCE(customer_id::text, '')";

/// $1 sale, $2 business.
inline constexpr std::string_view kDeleteSalePayments =
    "DELETE FROM sale_payments WHERE sale_id = $1 AND business_id = $2";

/// $1 business, $2 sale, $3 method, $4 amount, $5 reference, $6 position,
/// $7 when it was taken (null: now).
inline constexpr std::string_view kInsertSalePaymentAt =
    "INSERT INTO sale_payments (business_id, sale_id, method, amount, reference, position, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, COALESCE($7::timestamptz, now())) "
    "RETURNING " VELTMARK_SALE_PAYMENT_COLUMNS;

/// $1 sale, $2 business.
inline constexpr std::string_view kLockSaleForPayment =
    "SELECT id::text, total_amount::float8, receipt_number, customer_name FROM sales "
    "WHERE id = $1 AND business_id = $2 FOR UPDATE";

/// One more payment after the sale's others. $1 business, $2 sale, $3 method,
/// $4 amount, $5 reference.
inline constexpr std::string_view kAppendSalePayment =
    "INSERT INTO sale_payments (business_id, sale_id, method, amount, reference, position) "
    "SELECT $1, $2, $3, $4, $5, COALESCE(MAX(p.position) + 1, 0) FROM sale_payments p "
    "WHERE p.sale_id = $2 AND p.business_id = $1 "
    "RETURNING " VELTMARK_SALE_PAYMENT_COLUMNS;

/// $1 business, $2 sale.
inline constexpr std::string_view kSumSalePayments =
    "SELECT COALESCE(SUM(amount), 0)::float8 FROM sale_payments WHERE business_id = $1 AND sale_id = $2";

/// $1 sale, $2 business, $3 amount paid, $4 change, $5 payment status.
inline constexpr std::string_view kUpdateSalePaymentTotals =
    "UPDATE sales SET amount_paid = $3, change_due = $4, payment_status = $5, updated_at = now() "
    "WHERE id = $1 AND business_id = $2";

/// $1 sale, $2 business, $3 status.
inline constexpr std::string_view kUpdateSaleStatus =
    "UPDATE sales SET status = $3, updated_at = now() WHERE id = $1 AND business_id = $2";

// ---- deletion -----------------------------------------------------------------

/// $1 sale, $2 business.
inline constexpr std::string_view kLockSaleForDelete =
    "SELECT id::text FROM sales WHERE id = $1 AND business_id = $2 FOR UPDATE";

/// The lines to restore, by ascending stock item so that stock rows are locked
/// in one order; quantities and prices as exact texts. $1 sale, $2 business.
inline constexpr std::string_view kListSaleLinesForDelete =
    "SELECT COALESCE(stock_item_id::text, ''), quantity::text, unit_price::text, "
    "COALESCE(serials, '{}'::text[]) FROM sale_items "
    "WHERE sale_id = $1 AND business_id = $2 ORDER BY stock_item_id, position";

/// $1 item, $2 business, $3 quantity (exact text). Archived items too.
inline constexpr std::string_view kRestoreStock =
    "UPDATE stock_items SET quantity = quantity + $3::numeric, updated_at = now() "
    "WHERE id = $1 AND business_id = $2";

/// $1 business, $2 item, $3 acting user, $4 quantity, $5 unit price,
/// $6 serials, $7 notes.
inline constexpr std::string_view kInsertSaleDeleteMovement =
    "INSERT INTO stock_movements (business_id, item_id, created_by, movement_type, quantity_delta, "
    "selling_price, serials, notes) "
    "VALUES ($1, $2, NULLIF($3, '')::uuid, 'sale_delete', $4::numeric, $5::numeric, $6, $7)";

/// $1 sale, $2 business; lines and payments go with it.
inline constexpr std::string_view kDeleteSale = "DELETE FROM sales WHERE id = $1 AND business_id = $2";

// ---- storefront orders ------------------------------------------------------------

/// Whether business $1 may sell beyond its stock; false without a settings row.
inline constexpr std::string_view kAllowsOutOfStock =
    "SELECT COALESCE((SELECT allow_out_of_stock FROM business_settings WHERE business_id = $1), false)";

/// $1 business, $2 phone.
inline constexpr std::string_view kFindCustomerByPhone =
    "SELECT id::text FROM customers WHERE business_id = $1 AND phone = $2 AND status <> 'Archived' LIMIT 1";

/// A customer without a code; the schema upgrade numbers it later. $1
/// business, $2 name, $3 phone, $4 e-mail, $5 address.
inline constexpr std::string_view kInsertOrderCustomer =
    "INSERT INTO customers (business_id, name, phone, email, address, source) "
    "VALUES ($1, $2, $3, $4, $5, 'Online Store') RETURNING id::text";

/// Locks the active items of business $1 whose id is among $2 (uuid[]) or
/// whose code is among $3 (text[]), in ascending id.
inline constexpr std::string_view kLockOrderItems =
    "SELECT id::text, COALESCE(item_code, ''), name, selling_price::float8, quantity::float8 "
    "FROM stock_items WHERE business_id = $1 AND lower(status) = 'active' "
    "AND (id = ANY($2::uuid[]) OR item_code = ANY($3::text[])) "
    "ORDER BY id FOR UPDATE";

/// $1 business, $2 customer, $3 name, $4 phone, $5 subtotal (also the total),
/// $6 amount paid, $7 payment status, $8 notes, $9 shipping address.
inline const std::string kInsertOrder = numbering::numberedInsert(numbering::Kind::Receipt,
    "INSERT INTO sales AS s (business_id, customer_id, customer_name, customer_phone, receipt_number, "
    "subtotal, discount_amount, tax_amount, prices_include_tax, total_amount, amount_paid, change_due, "
    "payment_status, status, channel, notes, shipping_address) "
    "SELECT $1, $2::uuid, $3, $4, numbering.code, $5::numeric, 0, 0, false, $5::numeric, $6, 0, $7, "
    "'Pending', 'storefront', $8, $9 "
    "FROM numbering "
    "RETURNING s.id::text, s.receipt_number, s.created_at");

/// $1 business, $2 sale, $3 item, $4 item name, $5 quantity, $6 unit price,
/// $7 line total, $8 position.
inline constexpr std::string_view kInsertOrderItem =
    "INSERT INTO sale_items (business_id, sale_id, stock_item_id, item_name, quantity, unit_price, "
    "line_total, position) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";

/// $1 business, $2 item, $3 quantity ordered, $4 unit price, $5 notes.
inline constexpr std::string_view kInsertOnlineSaleMovement =
    "INSERT INTO stock_movements (business_id, item_id, movement_type, quantity_delta, selling_price, notes) "
    "VALUES ($1, $2, 'online_sale', -round($3::numeric, 3), $4, $5)";

/// $1 business, $2 sale, $3 method, $4 amount, $5 reference.
inline constexpr std::string_view kInsertOrderPayment =
    "INSERT INTO sale_payments (business_id, sale_id, method, amount, reference, position) "
    "VALUES ($1, $2, $3, $4, $5, 0)";

/// An order of the storefront channel by its id ($2, null unless the text is
/// a uuid) or its receipt number ($3). $1 business.
inline constexpr std::string_view kGetStorefrontOrder =
    "SELECT id::text, receipt_number, customer_name, customer_phone, COALESCE(shipping_address, ''), "
    "subtotal::float8, tax_amount::float8, total_amount::float8, status, payment_status, created_at "
    "FROM sales WHERE business_id = $1 AND channel = 'storefront' "
    "AND (id = $2::uuid OR receipt_number = $3) "
    "ORDER BY (id = $2::uuid) DESC NULLS LAST LIMIT 1";

/// $1 sale, $2 business.
inline constexpr std::string_view kListOrderItems =
    "SELECT COALESCE(stock_item_id::text, ''), item_name, quantity::float8, unit_price::float8, "
    "line_total::float8 FROM sale_items WHERE sale_id = $1 AND business_id = $2 "
    "ORDER BY position, created_at, id";

#undef VELTMARK_SALE_PAYMENT_COLUMNS
#undef VELTMARK_SALE_ITEM_COLUMNS
#undef VELTMARK_SALE_COLUMNS

} // namespace veltmark::pos::sql
