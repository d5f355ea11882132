#pragma once

// Every statement of the customers module. Values always travel as
// parameters; the list is assembled from the fixed fragments below, with only
// placeholder numbers formatted in.

#include "lib/core/numbering/numbering.hpp"

#include <string>
#include <string_view>

namespace veltmark::customers::sql {

// The nineteen customer columns, in the order `readCustomer` reads them.
#define VELTMARK_CUSTOMER_COLUMNS                                                               \
    "id::text, COALESCE(customer_code, ''), business_id::text, "                                \
    "to_char(customer_since, 'YYYY-MM-DD'), customer_type, name, phone, email, company, "       \
    "source, address, credit_limit::float8, opening_balance::float8, notes, status, "           \
    "0::float8 AS total_spend, 'No purchases'::text AS last_purchase, created_at, updated_at"

// ---- reads --------------------------------------------------------------------

inline constexpr std::string_view kListCustomers = "SELECT " VELTMARK_CUSTOMER_COLUMNS " FROM customers WHERE ";

// Conditions of the list; `{0}` is a placeholder number.
inline constexpr std::string_view kCondBusinessLive = "business_id = $1 AND status <> 'Archived'";
inline constexpr std::string_view kCondSearch =
    "(lower(customer_code) LIKE lower(${0}) OR lower(name) LIKE lower(${0}) OR lower(phone) LIKE lower(${0}) "
    "OR lower(email) LIKE lower(${0}) OR lower(company) LIKE lower(${0}))";
inline constexpr std::string_view kCondStatus = "status = ${0}";
inline constexpr std::string_view kCondSource = "source = ${0}";

/// $1 customer, $2 business.
inline constexpr std::string_view kGetCustomer =
    "SELECT " VELTMARK_CUSTOMER_COLUMNS " FROM customers "
    "WHERE id = $1 AND business_id = $2 AND status <> 'Archived'";

/// $1 business.
inline constexpr std::string_view kListSources =
    "SELECT DISTINCT source FROM customers "
    "WHERE business_id = $1 AND status <> 'Archived' AND source <> '' ORDER BY source ASC";

// ---- writes -------------------------------------------------------------------

/// Inserts the customer with the business's next customer code. $1 business,
/// $2 customer since ("YYYY-MM-DD"), $3 type, $4 name, $5 phone, $6 e-mail,
/// $7 company, $8 source, $9 address, $10 credit limit, $11 opening balance,
/// $12 notes, $13 status.
inline const std::string kInsertCustomer = numbering::numberedInsert(numbering::Kind::Customer,
    "INSERT INTO customers (business_id, customer_code, customer_since, customer_type, name, phone, email, "
    "company, source, address, credit_limit, opening_balance, notes, status) "
    "SELECT $1, numbering.code, $2::date, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13 "
    "FROM numbering "
    "RETURNING " VELTMARK_CUSTOMER_COLUMNS);

/// $1 customer, $2 business, then the fields as in the insert from $3 on.
inline constexpr std::string_view kUpdateCustomer =
    "UPDATE customers SET customer_since = $3::date, customer_type = $4, name = $5, phone = $6, email = $7, "
    "company = $8, source = $9, address = $10, credit_limit = $11, opening_balance = $12, notes = $13, "
    "status = $14, updated_at = now() "
    "WHERE id = $1 AND business_id = $2 AND status <> 'Archived' "
    "RETURNING " VELTMARK_CUSTOMER_COLUMNS;

/// $1 customer, $2 business.
inline constexpr std::string_view kArchiveCustomer =
    "UPDATE customers SET status = 'Archived', updated_at = now() "
    "WHERE id = $1 AND business_id = $2 AND status <> 'Archived' "
    "RETURNING " VELTMARK_CUSTOMER_COLUMNS;

} // namespace veltmark::customers::sql
