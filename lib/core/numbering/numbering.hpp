#pragma once

// Record numbers and codes: a prefix, a hyphen and a counter padded with
// zeros to at least five digits ("SAL-00001", "SAL-100000"). Each business
// keeps one prefix and one next number per kind in its `business_settings`
// row. A number is allotted by the very statement that inserts the record, so
// the counter and the record are written together or not at all.
//
// How a creator numbers its record: take the kind's counter step and append
// an INSERT ... SELECT that reads the allotted code from `numbering`:
//
//     // lib/pos/api/sql.hpp
//     inline const std::string kInsertSale = numbering::numberedInsert(numbering::Kind::Receipt, R"sql(
//         INSERT INTO sales (business_id, receipt_number, customer_name, subtotal)
//         SELECT $1, numbering.code, $2, $3
//         FROM numbering
//         RETURNING id, receipt_number, created_at)sql");
//
//     // in the repository, inside the creating transaction
//     auto row = tx.one(sql::kInsertSale, {businessId, customerName, subtotal})[0];
//
// Rules of the pattern:
// - `$1` is the business id (the counter step uses it); the creator's own
//   values take `$2` on.
// - `numbering` yields one row with `number` (the allotted counter value) and
//   `code` (the prefix, "-" and the padded number).
// - The step defines the common table expressions `counter` and `numbering`;
//   a creator that needs more of them continues the WITH list under other
//   names: numberedInsert(kind, ", lines AS (...) INSERT ...").
// - The step upserts the business's settings row (created with every other
//   column at its default when the business has none) and so holds that
//   row's lock until the transaction ends: creators of one business take
//   their numbers one at a time, and a rollback gives the number back.
//
// Customers created by storefront orders and stock items created by receiving
// a purchase order are inserted with an empty code and take no number; the
// schema upgrade gives them a code at the next start.

#include <cstdint>
#include <string>
#include <string_view>

namespace veltmark::numbering {

/// The eight kinds of numbered records.
enum class Kind {
    Receipt,   // sales.receipt_number (till sales and storefront orders)
    Invoice,   // documents.document_number, document_type "invoice" (and any type but "quotation")
    Quotation, // documents.document_number, document_type "quotation"
    Purchase,  // purchase_orders.order_number
    Customer,  // customers.customer_code
    Supplier,  // suppliers.supplier_code
    Employee,  // employees.employee_code
    Item,      // stock_items.item_code
};

/// The `business_settings` columns behind a kind, and the prefix used when the
/// stored one is the empty text.
struct KindColumns {
    std::string_view prefixColumn;
    std::string_view counterColumn;
    std::string_view defaultPrefix;
};

const KindColumns& columns(Kind kind);

/// "quotation" draws quotation numbers; every other document type invoice numbers.
Kind documentKind(std::string_view documentType);

/// The prefix, "-" and `n` padded on the left with zeros to five digits;
/// longer numbers keep all their digits ("SAL-100000").
std::string format(std::string_view prefix, std::int64_t n);

// The counter steps, one per kind: a WITH clause that advances the kind's
// counter of business `$1` and yields `numbering` (number, code). Prefer
// `numberedInsert`, which prepends the right one.

inline constexpr std::string_view kReceiptCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_receipt_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_receipt_number = s.next_receipt_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.receipt_prefix, ''), 'SAL') AS prefix, s.next_receipt_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

inline constexpr std::string_view kInvoiceCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_invoice_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_invoice_number = s.next_invoice_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.invoice_prefix, ''), 'INV') AS prefix, s.next_invoice_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

inline constexpr std::string_view kQuotationCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_quotation_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_quotation_number = s.next_quotation_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.quotation_prefix, ''), 'QUO') AS prefix, s.next_quotation_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

inline constexpr std::string_view kPurchaseCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_purchase_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_purchase_number = s.next_purchase_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.purchase_prefix, ''), 'PO') AS prefix, s.next_purchase_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

inline constexpr std::string_view kCustomerCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_customer_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_customer_number = s.next_customer_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.customer_prefix, ''), 'CUS') AS prefix, s.next_customer_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

inline constexpr std::string_view kSupplierCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_supplier_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_supplier_number = s.next_supplier_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.supplier_prefix, ''), 'SUP') AS prefix, s.next_supplier_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

inline constexpr std::string_view kEmployeeCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_employee_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_employee_number = s.next_employee_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.employee_prefix, ''), 'EMP') AS prefix, s.next_employee_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

inline constexpr std::string_view kItemCounterStep = R"sql(WITH counter AS (
    INSERT INTO business_settings AS s (business_id, next_item_number)
    VALUES ($1, 2)
    ON CONFLICT (business_id) DO UPDATE
    SET next_item_number = s.next_item_number + 1, updated_at = now()
    RETURNING COALESCE(NULLIF(s.item_prefix, ''), 'ITM') AS prefix, s.next_item_number - 1 AS number
), numbering AS (
    SELECT number, prefix || '-' || lpad(number::text, GREATEST(5, length(number::text)), '0') AS code
    FROM counter
))sql";

/// The kind's counter step.
std::string_view counterStep(Kind kind);

/// The kind's counter step followed by the creator's statement, which reads
/// `numbering.code` (see the top of this file). Build it once, as a constant.
std::string numberedInsert(Kind kind, std::string_view statement);

} // namespace veltmark::numbering
