#pragma once

// Every statement of the supplier module. Values always travel as
// parameters, and every statement names the business it works in.

#include "lib/core/numbering/numbering.hpp"

#include <string>
#include <string_view>

namespace veltmark::suppliers::sql {

// The 21 supplier columns, in the order `readSupplier` reads them; the three
// purchase figures are fixed.
#define VELTMARK_SUPPLIER_COLUMNS                                                                      \
    "id::text, COALESCE(supplier_code, ''), business_id::text, supplier_since::text, supplier_type, "   \
    "name, contact_person, phone, email, category, address, tax_id, payment_terms, "                   \
    "opening_balance::float8, notes, status, opening_balance::float8 AS outstanding, "                 \
    "'No supplies' AS last_supply, 0::float8 AS total_purchases, created_at, updated_at"

/// $1 business; $2 search pattern ("%text%", null: none), lower-cased here
/// and matched against code, name, contact person, phone and e-mail; $3 status (null:
/// any); $4 category (null: any).
inline constexpr std::string_view kListSuppliers =
    "SELECT " VELTMARK_SUPPLIER_COLUMNS " FROM suppliers "
    "WHERE business_id = $1 AND status <> 'Archived' "
    "AND ($2::text IS NULL OR lower(supplier_code) LIKE lower($2) OR lower(name) LIKE lower($2) "
    "OR lower(contact_person) LIKE lower($2) OR lower(phone) LIKE lower($2) OR lower(email) LIKE lower($2)) "
    "AND ($3::text IS NULL OR status = $3) AND ($4::text IS NULL OR category = $4)";

/// $1 business, $2 supplier.
inline constexpr std::string_view kGetSupplier =
    "SELECT " VELTMARK_SUPPLIER_COLUMNS " FROM suppliers "
    "WHERE business_id = $1 AND id = $2 AND status <> 'Archived'";

/// Inserts a supplier with the business's next supplier code. $1 business,
/// $2 supplier since, $3 type, $4 name, $5 contact person, $6 phone,
/// $7 e-mail, $8 category, $9 address, $10 tax id, $11 payment terms,
/// $12 opening balance, $13 notes, $14 status.
inline const std::string kInsertSupplier = numbering::numberedInsert(numbering::Kind::Supplier,
    "INSERT INTO suppliers (business_id, supplier_code, supplier_since, supplier_type, name, contact_person, "
    "phone, email, category, address, tax_id, payment_terms, opening_balance, notes, status) "
    "SELECT $1, numbering.code, $2::date, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14 FROM numbering "
    "RETURNING " VELTMARK_SUPPLIER_COLUMNS);

/// $1 business, $2 supplier, then as kInsertSupplier from $3 on (supplier
/// since ... status).
inline constexpr std::string_view kUpdateSupplier =
    "UPDATE suppliers SET supplier_since = $3::date, supplier_type = $4, name = $5, contact_person = $6, "
    "phone = $7, email = $8, category = $9, address = $10, tax_id = $11, payment_terms = $12, "
    "opening_balance = $13, notes = $14, status = $15, updated_at = now() "
    "WHERE business_id = $1 AND id = $2 AND status <> 'Archived' "
    "RETURNING " VELTMARK_SUPPLIER_COLUMNS;

/// $1 business, $2 supplier.
inline constexpr std::string_view kArchiveSupplier =
    "UPDATE suppliers SET status = 'Archived', updated_at = now() "
    "WHERE business_id = $1 AND id = $2 AND status <> 'Archived' "
    "RETURNING " VELTMARK_SUPPLIER_COLUMNS;

/// $1 business.
inline constexpr std::string_view kListCategories =
    "SELECT DISTINCT category FROM suppliers WHERE business_id = $1 AND status <> 'Archived' "
    "AND category <> '' ORDER BY category";
inline constexpr std::string_view kListPaymentTerms =
    "SELECT DISTINCT payment_terms FROM suppliers WHERE business_id = $1 AND status <> 'Archived' "
    "AND payment_terms <> '' ORDER BY payment_terms";

#undef VELTMARK_SUPPLIER_COLUMNS

} // namespace veltmark::suppliers::sql
