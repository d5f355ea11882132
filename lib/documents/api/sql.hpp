#pragma once

// Every statement of the documents module. Values always travel as
// parameters; the list is assembled from the fixed fragments below, with only
// placeholder numbers formatted in.

#include "lib/core/numbering/numbering.hpp"

#include <string>
#include <string_view>

namespace veltmark::documents::sql {

// The twenty-two document columns of `documents d`, in the order
// `readDocument` reads them, with the item count given.
#define VELTMARK_DOCUMENT_COLUMNS(ITEM_COUNT)                                                   \
    "d.id::text, d.business_id::text, COALESCE(d.customer_id::text, ''), d.customer_name, "     \
    "d.customer_phone, d.document_type, d.document_number, to_char(d.issue_date, 'YYYY-MM-DD'), " \
    "to_char(d.due_date, 'YYYY-MM-DD'), d.subtotal::float8, d.discount_amount::float8, "        \
    "d.tax_amount::float8, d.prices_include_tax, d.total_amount::float8, d.amount_paid::float8, " \
    "d.balance_due::float8, d.payment_status, d.status, d.notes, " ITEM_COUNT ", "               \
    "d.created_at, d.updated_at"
#define VELTMARK_DOCUMENT_ROW VELTMARK_DOCUMENT_COLUMNS("0::float8")

// The six line columns and the five payment columns.
#define VELTMARK_DOCUMENT_ITEM_COLUMNS                                                          \
    "id::text, COALESCE(stock_item_id::text, ''), item_name, quantity::float8, "                \
    "unit_price::float8, line_total::float8"
#define VELTMARK_DOCUMENT_PAYMENT_COLUMNS "id::text, method, amount::float8, reference, created_at"

// ---- the list -----------------------------------------------------------------

// The list: the business's live documents that the conditions keep, newest
// first (from the business's index of live documents), each with the sum of
// its lines' quantities (from the business's index of lines, which carries
// the quantities).
inline constexpr std::string_view kListDocumentsHead =
    "SELECT " VELTMARK_DOCUMENT_COLUMNS("COALESCE(ic.item_count, 0)") " FROM documents d "
    "LEFT JOIN LATERAL (SELECT sum(i.quantity)::float8 AS item_count FROM document_items i "
    "WHERE i.business_id = $1 AND i.document_id = d.id) ic ON true "
    "WHERE ";

// Conditions of the list; `{0}` is a placeholder number.
inline constexpr std::string_view kCondBusinessLive = "d.business_id = $1 AND d.status <> 'Deleted'";
inline constexpr std::string_view kCondType = "d.document_type = ${0}";
inline constexpr std::string_view kCondStatus = "d.status = ${0}";
inline constexpr std::string_view kCondSearch =
    "(lower(d.document_number) LIKE lower(${0}) OR lower(d.customer_name) LIKE lower(${0}) "
    "OR lower(d.customer_phone) LIKE lower(${0}))";

// ---- one document -------------------------------------------------------------

// A read of one document sees one snapshot: its row, lines and payments go
// out in one pipeline inside a read-only repeatable-read transaction.
inline constexpr std::string_view kBeginSnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
inline constexpr std::string_view kEndSnapshot = "COMMIT";

/// $1 document, $2 business.
inline constexpr std::string_view kGetDocument =
    "SELECT " VELTMARK_DOCUMENT_ROW " FROM documents d "
    "WHERE d.id = $1 AND d.business_id = $2 AND d.status <> 'Deleted'";

/// $1 document, $2 business; in the order they were sent.
inline constexpr std::string_view kListDocumentItems =
    "SELECT " VELTMARK_DOCUMENT_ITEM_COLUMNS " FROM document_items "
    "WHERE business_id = $2 AND document_id = $1 ORDER BY position, created_at, id";
inline constexpr std::string_view kListDocumentPayments =
    "SELECT " VELTMARK_DOCUMENT_PAYMENT_COLUMNS " FROM document_payments "
    "WHERE business_id = $2 AND document_id = $1 ORDER BY position, created_at, id";

// ---- writes -------------------------------------------------------------------

/// Whether the linked customer ($2, empty for none; archived ones count) and
/// every linked stock item ($3, text[] of ids) belong to business $1.
inline constexpr std::string_view kCheckReferences =
    "SELECT (NULLIF($2, '') IS NULL OR EXISTS ("
    "  SELECT 1 FROM customers c WHERE c.id = NULLIF($2, '')::uuid AND c.business_id = $1)) AS customer_found, "
    "NOT EXISTS ("
    "  SELECT 1 FROM unnest($3::text[]) AS wanted(id) WHERE NOT EXISTS ("
    "    SELECT 1 FROM stock_items s WHERE s.id = wanted.id::uuid AND s.business_id = $1)) AS items_found";

// The document row of a create, numbered by its type's counter. $1 business,
// $2 customer id (empty: none), $3 customer name, $4 phone, $5 type,
// $6 issue date, $7 due date (empty: none), $8 subtotal, $9 discount, $10 tax,
// $11 prices include tax, $12 total, $13 amount paid, $14 balance due,
// $15 payment status, $16 status, $17 notes, $18 acting user.
#define VELTMARK_INSERT_DOCUMENT                                                                \
    "INSERT INTO documents AS d (business_id, customer_id, customer_name, customer_phone, "     \
    "document_type, document_number, issue_date, due_date, subtotal, discount_amount, "         \
    "tax_amount, prices_include_tax, total_amount, amount_paid, balance_due, payment_status, "  \
    "status, notes, created_by) "                                                               \
    "SELECT $1, NULLIF($2, '')::uuid, $3, $4, $5, numbering.code, $6::date, NULLIF($7, '')::date, " \
    "$8, $9, $10, $11, $12, $13, $14, $15, $16, $17, NULLIF($18, '')::uuid "                    \
    "FROM numbering "                                                                           \
    "RETURNING " VELTMARK_DOCUMENT_ROW
inline const std::string kInsertQuotation =
    numbering::numberedInsert(numbering::Kind::Quotation, VELTMARK_INSERT_DOCUMENT);
inline const std::string kInsertInvoice = numbering::numberedInsert(numbering::Kind::Invoice, VELTMARK_INSERT_DOCUMENT);

/// $1 document, $2 business, then as the insert: $3 customer id, $4 name,
/// $5 phone, $6 issue date, $7 due date, $8 subtotal, $9 discount, $10 tax,
/// $11 prices include tax, $12 total, $13 amount paid, $14 balance due,
/// $15 payment status, $16 status, $17 notes.
inline constexpr std::string_view kUpdateDocument =
    "UPDATE documents AS d SET customer_id = NULLIF($3, '')::uuid, customer_name = $4, customer_phone = $5, "
    "issue_date = $6::date, due_date = NULLIF($7, '')::date, subtotal = $8, discount_amount = $9, "
    "tax_amount = $10, prices_include_tax = $11, total_amount = $12, amount_paid = $13, balance_due = $14, "
    "payment_status = $15, status = $16, notes = $17, updated_at = now() "
    "WHERE d.id = $1 AND d.business_id = $2 AND d.status <> 'Deleted' "
    "RETURNING " VELTMARK_DOCUMENT_ROW;

/// $1 document, $2 business.
inline constexpr std::string_view kArchiveDocument =
    "UPDATE documents AS d SET status = 'Deleted', updated_at = now() "
    "WHERE d.id = $1 AND d.business_id = $2 AND d.status <> 'Deleted' "
    "RETURNING " VELTMARK_DOCUMENT_ROW;

/// $1 document, $2 business.
inline constexpr std::string_view kDeleteDocumentItems =
    "DELETE FROM document_items WHERE business_id = $2 AND document_id = $1";
inline constexpr std::string_view kDeleteDocumentPayments =
    "DELETE FROM document_payments WHERE business_id = $2 AND document_id = $1";

/// $1 business, $2 document, $3 stock item (empty: none), $4 name,
/// $5 quantity, $6 unit price, $7 line total, $8 position.
inline constexpr std::string_view kInsertDocumentItem =
    "INSERT INTO document_items (business_id, document_id, stock_item_id, item_name, quantity, unit_price, "
    "line_total, position) "
    "VALUES ($1, $2, NULLIF($3, '')::uuid, $4, $5, $6, $7, $8) "
    "RETURNING " VELTMARK_DOCUMENT_ITEM_COLUMNS;

/// $1 business, $2 document, $3 method, $4 amount, $5 reference,
/// $6 position, $7 time (null: now).
inline constexpr std::string_view kInsertDocumentPayment =
    "INSERT INTO document_payments (business_id, document_id, method, amount, reference, position, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, COALESCE($7::timestamptz, now())) "
    "RETURNING " VELTMARK_DOCUMENT_PAYMENT_COLUMNS;

} // namespace veltmark::documents::sql
