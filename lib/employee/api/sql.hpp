#pragma once

#include "lib/core/numbering/numbering.hpp"

#include <string>
#include <string_view>

namespace veltmark::employee::sql {

// The sixteen columns of an employee, in the order `readEmployee` reads.
#define VELTMARK_EMPLOYEE_COLUMNS                                                                          \
    " e.id::text, COALESCE(e.employee_code, ''), e.business_id::text, COALESCE(e.user_id::text, ''),"      \
    " e.full_name, e.phone, e.email, e.address, e.role, e.department, e.salary::float8, e.notes, e.status," \
    " e.can_login, e.created_at, e.updated_at "

// ---- reads -----------------------------------------------------------------------
// The list is assembled from these pieces; only placeholder numbers are
// formatted in. A seventeenth column holds the linked user's permission rows
// in this business as a JSON array.
inline constexpr std::string_view kListHead =
    "SELECT" VELTMARK_EMPLOYEE_COLUMNS ", COALESCE((SELECT json_agg(json_build_object('module', p.module, "
    "'action', p.action)) FROM business_membership_permissions AS p "
    "WHERE p.business_id = e.business_id AND p.user_id = e.user_id), '[]'::json)::text "
    "FROM employees AS e WHERE e.business_id = $1 AND e.status <> 'Archived'";
inline constexpr std::string_view kListSearchCondition =
    " AND (lower(e.employee_code) LIKE lower(${0}) OR lower(e.full_name) LIKE lower(${0})"
    " OR lower(e.phone) LIKE lower(${0}) OR lower(e.email) LIKE lower(${0}) OR lower(e.role) LIKE lower(${0})"
    " OR lower(e.department) LIKE lower(${0}))";
inline constexpr std::string_view kListStatusCondition = " AND e.status = ${}";
inline constexpr std::string_view kListDepartmentCondition = " AND e.department = ${}";
/// The list's head with the one employee $2.
inline constexpr std::string_view kGetCondition = " AND e.id = $2";

/// The distinct non-empty roles of the business's live employees.
inline constexpr std::string_view kListRoles =
    "SELECT DISTINCT role FROM employees WHERE business_id = $1 AND status <> 'Archived' AND role <> '' ORDER BY role";
inline constexpr std::string_view kListDepartments =
    "SELECT DISTINCT department FROM employees WHERE business_id = $1 AND status <> 'Archived' AND department <> '' "
    "ORDER BY department";

// ---- writes ----------------------------------------------------------------------

/// Locks the live employee $1 of business $2 for the rest of the transaction.
inline constexpr std::string_view kLockEmployee =
    "SELECT" VELTMARK_EMPLOYEE_COLUMNS
    "FROM employees AS e WHERE e.id = $1 AND e.business_id = $2 AND e.status <> 'Archived' FOR UPDATE";

/// Inserts an employee with the business's next employee code (the settings
/// row stays locked until the transaction ends). $1 business, $2 user (empty:
/// none), $3 name, $4 phone, $5 e-mail, $6 address, $7 role, $8 department,
/// $9 salary, $10 notes, $11 status, $12 can_login.
inline const std::string kInsertEmployee = numbering::numberedInsert(numbering::Kind::Employee, R"sql(
INSERT INTO employees AS e (business_id, user_id, full_name, phone, email, address, role, department, salary,
                           notes, status, can_login, employee_code)
SELECT $1, NULLIF($2, '')::uuid, $3, $4, $5, $6, $7, $8, $9::numeric, $10, $11, $12::boolean, numbering.code
FROM numbering
RETURNING)sql" VELTMARK_EMPLOYEE_COLUMNS);

/// $1 employee, $2 business, $3 user (empty: none), $4 can_login.
inline constexpr std::string_view kLinkUser =
    "UPDATE employees AS e SET user_id = NULLIF($3, '')::uuid, can_login = $4::boolean "
    "WHERE e.id = $1 AND e.business_id = $2 RETURNING" VELTMARK_EMPLOYEE_COLUMNS;

/// $1 employee, $2 business, $3 user (empty: none), $4 name, $5 phone,
/// $6 e-mail, $7 address, $8 role, $9 department, $10 salary, $11 notes,
/// $12 status, $13 can_login.
inline constexpr std::string_view kUpdateEmployee =
    "UPDATE employees AS e SET user_id = NULLIF($3, '')::uuid, full_name = $4, phone = $5, email = $6, address = $7,"
    " role = $8, department = $9, salary = $10::numeric, notes = $11, status = $12, can_login = $13::boolean,"
    " updated_at = now()"
    " WHERE e.id = $1 AND e.business_id = $2 AND e.status <> 'Archived' RETURNING" VELTMARK_EMPLOYEE_COLUMNS;

/// $1 employee, $2 business.
inline constexpr std::string_view kArchiveEmployee =
    "UPDATE employees SET status = 'Archived', can_login = false, updated_at = now()"
    " WHERE id = $1 AND business_id = $2 AND status <> 'Archived'";

// ---- sign-in side ------------------------------------------------------------------

/// The user of e-mail $1 (stored lower-case, as sign-in stores it), made when
/// missing; a blank name is filled with $2.
inline constexpr std::string_view kEnsureUser = R"sql(
INSERT INTO users (email, full_name) VALUES ($1, $2)
ON CONFLICT (email) DO UPDATE
SET full_name = CASE WHEN users.full_name = '' THEN EXCLUDED.full_name ELSE users.full_name END,
    updated_at = now()
RETURNING id::text
)sql";

/// $1 user, $2 business, $3 role. An owner's membership is never changed.
inline constexpr std::string_view kUpsertMembership = R"sql(
INSERT INTO business_memberships AS m (user_id, business_id, role, status) VALUES ($1, $2, $3, 'active')
ON CONFLICT (user_id, business_id) DO UPDATE
SET role = EXCLUDED.role, status = 'active'
WHERE lower(m.role) <> 'owner'
)sql";

/// $1 user, $2 business.
inline constexpr std::string_view kDisableMembership =
    "UPDATE business_memberships SET status = 'inactive' WHERE user_id = $1 AND business_id = $2 "
    "AND lower(role) <> 'owner'";

/// $1 user, $2 business.
inline constexpr std::string_view kClearPermissions =
    "DELETE FROM business_membership_permissions WHERE user_id = $1 AND business_id = $2";

/// $1 user, $2 business, $3 modules, $4 actions (pairwise, in order).
inline constexpr std::string_view kInsertPermissions =
    "INSERT INTO business_membership_permissions (user_id, business_id, module, action) "
    "SELECT $1, $2, t.module, t.action FROM unnest($3::text[], $4::text[]) WITH ORDINALITY AS t(module, action, n) "
    "ORDER BY t.n";

/// The role of user $1's active membership of business $2.
inline constexpr std::string_view kActiveRole =
    "SELECT role FROM business_memberships WHERE user_id = $1 AND business_id = $2 AND status = 'active'";

/// The permission names ("module.action") of user $1 in business $2.
inline constexpr std::string_view kHeldPermissions =
    "SELECT module || '.' || action FROM business_membership_permissions WHERE user_id = $1 AND business_id = $2";

} // namespace veltmark::employee::sql
