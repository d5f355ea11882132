/*
 * Runs the module's SQL and turns result rows into records by column position. Columns 0 to 15
 * hold the employee in one fixed order for reads, locks and writes alike; column 16, the
 * permissions as JSON text, is read only from statements built on `kListHead`. On the sign-in side
 * `ensureUserByEmail` yields the user id that the link, membership and permission calls take.
 */
#include "lib/employee/api/repository.hpp"

#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"
#include "lib/employee/api/sql.hpp"

#include <fmt/format.h>

namespace veltmark::employee::repository {

namespace {

// A statement whose row comes here must return these sixteen columns in exactly this order. Most
// are text, so two swapped columns would fill the wrong fields without any error.
Employee readEmployee(const db::Row& row) {
    Employee e;
    e.id = row.get<std::string>(0);
    e.employeeCode = row.get<std::string>(1);
    e.businessId = row.get<std::string>(2);
    e.userId = row.get<std::string>(3);
    e.fullName = row.get<std::string>(4);
    e.phone = row.get<std::string>(5);
    e.email = row.get<std::string>(6);
    e.address = row.get<std::string>(7);
    e.role = row.get<std::string>(8);
    e.department = row.get<std::string>(9);
    e.salary = row.get<double>(10);
    e.notes = row.get<std::string>(11);
    e.status = row.get<std::string>(12);
    e.canLogin = row.get<bool>(13);
    e.createdAt = row.get<timefmt::TimePoint>(14);
    e.updatedAt = row.get<timefmt::TimePoint>(15);
    // Set to an empty list rather than left unset, so the record shows [] until `readListed` or a
    // caller puts in the real permissions.
    e.permissions = std::vector<Permission>{};
    return e;
}

// Thirteen values in placeholder order: the two keys become $1 and $2, and the row's fields follow
// from $3 (user id) to $13 (login flag).
db::Params rowParams(std::string_view first, std::string_view second, const Row& r) {
    return {first,       second,   r.userId, r.fullName, r.phone, r.email,  r.address,
            r.role,      r.department, r.salary, r.notes, r.status, r.canLogin};
}

// Column 16 is missing from the rows of the lock and write statements, so this must not be called
// on those.
std::vector<Permission> listedPermissions(const db::Row& row) {
    return readPermissions(json::parse(row.get<std::string>(16)));
}

/// The permissions of a list row as `toJson(const std::vector<Permission>&)`
/// writes them.
void writePermissions(json::Writer& w, const db::Row& row) {
    // Parsing the column and writing it anew fixes the key order to module, then action, whatever
    // the order in the column's text.
    w.beginArray();
    for (const Permission& p : listedPermissions(row)) {
        w.beginObject();
        w.key("module");
        w.string(p.module);
        w.key("action");
        w.string(p.action);
        w.endObject();
    }
    w.endArray();
}

using lists::Kind;

/// A list row as `toJson(const Employee&)` writes the employee.
constexpr lists::Field kListFields[] = {
    {"id", 0},
    {"employee_code", 1},
    {"business_id", 2, Kind::TextUnlessEmpty},
    {"user_id", 3},
    {"full_name", 4},
    {"phone", 5},
    {"email", 6},
    {"address", 7},
    {"role", 8},
    {"department", 9},
    {"salary", 10, Kind::Number},
    {"notes", 11},
    {"status", 12},
    {"can_login", 13, Kind::Boolean},
    {"permissions", 16, Kind::Custom, writePermissions},
    {"created_at", 14, Kind::Time},
    {"updated_at", 15, Kind::Time},
};

/// The list's order, unique to a row: the latest first.
constexpr lists::Key kListKeys[] = {
    {"e.updated_at", 15},
    {"e.created_at", 14},
    {"e.id", 0},
};

} // namespace

Employee readListed(const db::Row& row) {
    Employee e = readEmployee(row);
    e.permissions = listedPermissions(row);
    return e;
}

// Builds the statement step by step: $1 is the business, and each filter in use appends its value
// and then a condition that refers to it by number. With search "ann" and status "Active" the
// conditions get 2 and 3; without the search, the status gets 2. No order is added here, as
// `listEmployees` passes `kListKeys` along for that.
Query listQuery(std::string_view businessId, const ListFilter& filter) {
    Query q{std::string(sql::kListHead), {businessId}};
    std::string search = text::trimmed(filter.search);
    if (!search.empty()) {
        // The value must be appended before the condition is formatted, because the new size of
        // the list is the value's placeholder number.
        q.params.emplace_back("%" + search + "%");
        q.sql += fmt::format(fmt::runtime(sql::kListSearchCondition), q.params.size());
    }
    std::string status = text::trimmed(filter.status);
    // The comparison is exact, so "all status" in small letters would be taken for a real status
    // and filter by it.
    if (!status.empty() && status != "All Status") {
        q.params.emplace_back(status);
        q.sql += fmt::format(fmt::runtime(sql::kListStatusCondition), q.params.size());
    }
    std::string department = text::trimmed(filter.department);
    if (!department.empty() && department != "All Departments") {
        q.params.emplace_back(department);
        q.sql += fmt::format(fmt::runtime(sql::kListDepartmentCondition), q.params.size());
    }
    return q;
}

void listEmployees(db::Pool& pool, std::string_view businessId, const ListFilter& filter, lists::ListAnswer& out) {
    Query q = listQuery(businessId, filter);
    // The key and field tables refer to columns by number, so a change to the columns of
    // `kListHead` has to be carried into both tables and into `readEmployee`.
    step("list employees", [&] { out.rows(pool, q.sql, std::move(q.params), kListKeys, kListFields); });
}

std::optional<Employee> findEmployee(db::Pool& pool, std::string_view businessId, std::string_view id) {
    static const std::string kGet = std::string(sql::kListHead) + std::string(sql::kGetCondition);
    // The list head already uses $1 for the business, so the id comes second here, while the lock,
    // link, update and archive statements take the id first. Both are plain text, so the compiler
    // would not notice a swap.
    db::Result rows = step("get employee", [&] { return pool.exec(kGet, {businessId, id}); });
    if (rows.empty()) {
        return std::nullopt;
    }
    return step("scan employee", [&] { return readListed(rows[0]); });
}

std::vector<std::string> listDistinct(db::Pool& pool, std::string_view businessId, std::string_view field) {
    // Anything other than "role" selects the departments; a misspelt field is not refused.
    std::string_view statement = field == "role" ? sql::kListRoles : sql::kListDepartments;
    db::Result rows =
        step(fmt::format("list employee {}", field), [&] { return pool.exec(statement, {businessId}); });
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const db::Row row : rows) {
        out.push_back(step(fmt::format("scan employee {}", field), [&] { return row.get<std::string>(0); }));
    }
    return out;
}

// Nothing is returned when no row matches, whether the id is unknown, archived or from another
// business, so a caller cannot tell these apart.
std::optional<Employee> lockEmployee(db::Tx& tx, std::string_view businessId, std::string_view id) {
    db::Result rows = tx.exec(sql::kLockEmployee, {id, businessId});
    if (rows.empty()) {
        return std::nullopt;
    }
    return readEmployee(rows[0]);
}

Employee insertEmployee(db::Tx& tx, std::string_view businessId, const Row& row) {
    // There is no id to pass yet, so the business is $1 and the fields start at $2, one place
    // earlier than in `rowParams`.
    return readEmployee(tx.one(sql::kInsertEmployee, {businessId, row.userId, row.fullName, row.phone, row.email,
                                                      row.address, row.role, row.department, row.salary, row.notes,
                                                      row.status, row.canLogin})[0]);
}

// Gives back the row as it stands after the link, so the record returned by an earlier insert is
// out of date from here on.
Employee linkUser(db::Tx& tx, std::string_view businessId, std::string_view id, std::string_view userId,
                  bool canLogin) {
    return readEmployee(tx.one(sql::kLinkUser, {id, businessId, userId, canLogin})[0]);
}

std::optional<Employee> updateEmployee(db::Tx& tx, std::string_view businessId, std::string_view id, const Row& row) {
    db::Result rows = tx.exec(sql::kUpdateEmployee, rowParams(id, businessId, row));
    if (rows.empty()) {
        return std::nullopt;
    }
    return readEmployee(rows[0]);
}

bool archiveEmployee(db::Tx& tx, std::string_view businessId, std::string_view id) {
    return tx.exec(sql::kArchiveEmployee, {id, businessId}).affected() > 0;
}

std::string ensureUserByEmail(db::Tx& tx, std::string_view email, std::string_view fullName) {
    // The first row is read without a check, so the statement has to return the id for a user that
    // already existed as well as for a new one.
    return step("ensure employee user",
                [&] { return tx.one(sql::kEnsureUser, {email, fullName})[0].get<std::string>(0); });
}

void upsertMembership(db::Tx& tx, std::string_view userId, std::string_view businessId, std::string_view role) {
    step("upsert employee membership", [&] { tx.exec(sql::kUpsertMembership, {userId, businessId, role}); });
}

void disableNonOwnerMembership(db::Tx& tx, std::string_view userId, std::string_view businessId) {
    step("disable employee membership", [&] { tx.exec(sql::kDisableMembership, {userId, businessId}); });
}

void replacePermissions(db::Tx& tx, std::string_view userId, std::string_view businessId,
                        const std::vector<Permission>& pairs) {
    // Clearing has to come first, or it would delete the rows just inserted. Both statements run
    // on the caller's transaction, so the cleared state is not committed by itself. An empty list
    // stops after the clearing and leaves no permissions.
    step("clear employee permissions", [&] { tx.exec(sql::kClearPermissions, {userId, businessId}); });
    if (pairs.empty()) {
        return;
    }
    // Two parallel arrays carry the pairs in one statement: {pos, view} and {pos, edit} become
    // ["pos", "pos"] and ["view", "edit"], and equal positions belong together.
    std::vector<std::string> modules;
    std::vector<std::string> actions;
    for (const Permission& p : pairs) {
        modules.push_back(p.module);
        actions.push_back(p.action);
    }
    step("insert employee permissions",
         [&] { tx.exec(sql::kInsertPermissions, {userId, businessId, modules, actions}); });
}

// No active membership gives nothing, which differs from a membership whose role is an empty text.
std::optional<std::string> activeRole(db::Tx& tx, std::string_view userId, std::string_view businessId) {
    db::Result rows = tx.exec(sql::kActiveRole, {userId, businessId});
    if (rows.empty()) {
        return std::nullopt;
    }
    return rows[0].get<std::string>(0);
}

// Each name arrives already joined, such as "employees.view", so a `Permission` must be joined
// with a dot before it is compared with these.
std::vector<std::string> heldPermissions(db::Tx& tx, std::string_view userId, std::string_view businessId) {
    std::vector<std::string> out;
    for (const db::Row row : tx.exec(sql::kHeldPermissions, {userId, businessId})) {
        out.push_back(row.get<std::string>(0));
    }
    return out;
}

} // namespace veltmark::employee::repository
