#pragma once

// The SQL layer of the employee module: employee rows, and for an employee
// with sign-in access the user of its e-mail, that user's membership in the
// business and its permission rows. Reads run on the pool; writes on the
// caller's transaction. Every statement is confined to the business it is
// given; only `users` rows are shared between businesses.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/employee/api/models.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::employee::repository {

struct ListFilter {
    std::string search;     // code, name, phone, e-mail, role or department contains it, any case
    std::string status;     // exact; empty or "All Status" filters nothing
    std::string department; // exact; empty or "All Departments" filters nothing
};

/// An assembled statement with its parameters.
struct Query {
    std::string sql;
    db::Params params;
};
Query listQuery(std::string_view businessId, const ListFilter& filter);

/// One employee of the list's statement, with its permissions.
Employee readListed(const db::Row& row);
/// Writes the live employees with their permission rows into the answer as
/// their rows come, latest update first.
void listEmployees(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out);
std::optional<Employee> findEmployee(db::Pool& pool, std::string_view businessId, std::string_view id);
/// "role" or "department": the distinct non-empty values among live employees.
std::vector<std::string> listDistinct(db::Pool& pool, std::string_view businessId, std::string_view field);

/// The live employee locked for the rest of the transaction (no permissions).
std::optional<Employee> lockEmployee(db::Tx& tx, std::string_view businessId, std::string_view id);

/// The stored fields of an employee row.
struct Row {
    std::string userId; // empty: none
    std::string fullName;
    std::string phone;
    std::string email;
    std::string address;
    std::string role;
    std::string department;
    double salary = 0;
    std::string notes;
    std::string status;
    bool canLogin = false;
};
/// Inserts with the business's next employee code.
Employee insertEmployee(db::Tx& tx, std::string_view businessId, const Row& row);
Employee linkUser(db::Tx& tx, std::string_view businessId, std::string_view id, std::string_view userId,
                  bool canLogin);
std::optional<Employee> updateEmployee(db::Tx& tx, std::string_view businessId, std::string_view id, const Row& row);
/// False when no live employee had the id.
bool archiveEmployee(db::Tx& tx, std::string_view businessId, std::string_view id);

// ---- sign-in side ------------------------------------------------------------------

/// The id of the user of the (lower-case) e-mail, made when missing.
std::string ensureUserByEmail(db::Tx& tx, std::string_view email, std::string_view fullName);
/// Activates the membership with the role; an owner's is left as it is.
void upsertMembership(db::Tx& tx, std::string_view userId, std::string_view businessId, std::string_view role);
void disableNonOwnerMembership(db::Tx& tx, std::string_view userId, std::string_view businessId);
/// Replaces the membership's permission rows by the pairs, in order.
void replacePermissions(db::Tx& tx, std::string_view userId, std::string_view businessId,
                        const std::vector<Permission>& pairs);
/// The role of the user's active membership, or nothing.
std::optional<std::string> activeRole(db::Tx& tx, std::string_view userId, std::string_view businessId);
/// The user's permission names ("module.action") in the business.
std::vector<std::string> heldPermissions(db::Tx& tx, std::string_view userId, std::string_view businessId);

} // namespace veltmark::employee::repository
