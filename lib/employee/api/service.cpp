/*
 * Turns employee drafts into stored records and gives, changes or takes away the linked user's
 * access along with them. A draft is normalised, checked and reduced to distinct permission pairs
 * before a transaction opens, so a bad one is refused without database work. Each write then
 * claims its request id, changes the record and the access, stores its answer under the claim and
 * commits. Cached sessions are dropped only after the commit. An error on the way leaves before
 * the commit is reached.
 */
#include "lib/employee/api/service.hpp"

#include "lib/core/amounts/amounts.hpp"
#include "lib/core/auth/api/services/service.hpp"
#include "lib/core/idempotency/idempotency.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/text.hpp"
#include "lib/employee/api/email.hpp"

#include <algorithm>
#include <utility>

namespace veltmark::employee {

namespace {

// Each kind of write claims under its own scope, so the claim names the operation as well as the
// device and request.
constexpr std::string_view kScopeCreate = "employee.employee.create";
constexpr std::string_view kScopeUpdate = "employee.employee.update";
constexpr std::string_view kScopeArchive = "employee.employee.archive";
constexpr std::string_view kEntity = "employee";

[[noreturn]] void refuse(std::string_view reason) {
    throw Error(kInvalidEmployeeInput, reason);
}

// A blank id is answered as an unknown employee before any query runs.
std::string requireId(std::string_view id) {
    if (text::trim(id).empty()) {
        throw Error(kEmployeeNotFound);
    }
    return std::string(id);
}

/// The membership role an employee's role gives: never the owner's.
std::string membershipRole(std::string_view role) {
    std::string r = text::toLower(text::trim(role));
    // The comparison runs on the trimmed, lower-cased text, so " Owner " becomes "employee" as
    // "owner" does, while "Cashier" becomes "cashier".
    return r.empty() || r == "owner" ? std::string("employee") : r;
}

repository::Row rowOf(const EmployeeDraft& d, std::string_view email, std::string userId) {
    // Worked out before userId is moved into the row, since its content can't be relied on
    // afterwards. Without a user the row gets can_login false even if the draft asks for sign-in;
    // createEmployee relies on this for its first insert.
    bool linked = !userId.empty();
    return {std::move(userId), d.fullName, d.phone, std::string(email), d.address, d.role, d.department,
            d.salary,          d.notes,    d.status, d.canLogin && linked};
}

/// A member who is not the owner grants only permissions they hold (or the
/// target already holds) and never changes access of a record linked to
/// themselves. Read from the live rows, not from any session.
void checkGrant(db::Tx& tx, const Actor& actor, std::string_view previousUser, std::string_view targetUser,
                const std::vector<Permission>& pairs) {
    // An actor without an active membership has no role here and goes through the same checks as
    // any member who is not the owner.
    auto role = repository::activeRole(tx, actor.userId, actor.businessId);
    if (role && text::iequals(*role, "owner")) {
        return;
    }
    // Both sides are compared because an update can move a record away from the actor's user or
    // onto it. An empty id means no user and must not count as a match. The pairs play no part, so
    // a member's edit of their own linked record is refused even when its permissions stay the
    // same.
    if ((!previousUser.empty() && previousUser == actor.userId) ||
        (!targetUser.empty() && targetUser == actor.userId)) {
        throw Error(kGrantDenied, "cannot change the access of one's own employee record");
    }
    // With no target user or no pairs nothing is granted, as when sign-in is switched off or the
    // record is archived.
    if (targetUser.empty() || pairs.empty()) {
        return;
    }
    // Reads the target's stored rows, so callers must run this check before replacePermissions
    // changes them.
    std::vector<std::string> held = repository::heldPermissions(tx, targetUser, actor.businessId);
    std::vector<std::string> mine = repository::heldPermissions(tx, actor.userId, actor.businessId);
    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const Permission& p : pairs) {
        std::string name = p.module + "." + p.action;
        // With "stock.edit" held by the target and "pos.view" by the actor, sending both passes;
        // adding "pos.edit", held by neither, throws. Names are compared exactly, which works for
        // pairs already lower-cased by permissionPairs.
        if (!has(held, name) && !has(mine, name)) {
            throw Error(kGrantDenied, "cannot grant " + name + " without holding it");
        }
    }
}

/// Takes the business's access away from a user (an owner keeps theirs).
void revoke(db::Tx& tx, std::string_view userId, std::string_view businessId) {
    repository::disableNonOwnerMembership(tx, userId, businessId);
    repository::replacePermissions(tx, userId, businessId, {});
}

/// Sessions cached by this process see the change at their next request.
/// Other processes serving the same database keep a cached session until it
/// is 300 seconds old.
void forgetSessions(std::vector<std::string> userIds) {
    // Callers pass an empty id where no user is involved, so those are removed here rather than at
    // each call.
    std::erase(userIds, std::string());
    auth::dropCachedSessionsOfUsers(userIds);
}

} // namespace

EmployeeDraft normalizeDraft(EmployeeDraft d) {
    for (std::string* field : {&d.requestId, &d.deviceId, &d.fullName, &d.phone, &d.address, &d.role,
                               &d.department, &d.notes, &d.status}) {
        *field = text::trimmed(*field);
    }
    // The e-mail is only trimmed and lower-cased here; a display name around the address stays
    // until validateDraft takes the address out.
    d.email = text::toLower(text::trim(d.email));
    // Tested after trimming, so a status of blanks also becomes the default.
    if (d.status.empty()) {
        d.status = std::string(kStatusActive);
    }
    return d;
}

// Expects a draft from normalizeDraft: the tests below look for empty texts and would let a text
// of blanks through.
std::string validateDraft(const EmployeeDraft& d) {
    if (d.fullName.empty()) {
        refuse("employee name is required");
    }
    if (d.phone.empty()) {
        refuse("phone number is required");
    }
    if (d.role.empty()) {
        refuse("role is required");
    }
    if (d.salary < 0) {
        refuse("salary cannot be negative");
    }
    if (!amounts::fitsMoney(d.salary)) {
        refuse("salary is too large");
    }
    constexpr std::string_view kEmailForLogin = "email is required when login is enabled";
    // Stands before the status check, so a draft that fails both reports the missing e-mail.
    if (d.canLogin && d.email.empty()) {
        refuse(kEmailForLogin);
    }
    // An archived record is hidden while its access would stay: only the
    // delete archives.
    if (text::iequals(d.status, kStatusArchived)) {
        refuse("status cannot be Archived");
    }
    // Without sign-in an e-mail is optional, and the empty text is what gets stored.
    if (d.email.empty()) {
        return {};
    }
    auto address = bareAddress(d.email);
    if (!address) {
        // A malformed address on a draft with sign-in gets the same message as a missing one.
        refuse(d.canLogin ? kEmailForLogin : "email is invalid");
    }
    // The result finds or creates the user, so two spellings that differ only in case must give
    // one key.
    return text::toLower(*address);
}

std::vector<Permission> permissionPairs(const std::optional<std::vector<Permission>>& permissions) {
    std::vector<Permission> pairs;
    // An absent list gives the same result as an empty one.
    if (!permissions) {
        return pairs;
    }
    for (const Permission& p : *permissions) {
        Permission pair{text::toLower(text::trim(p.module)), text::toLower(text::trim(p.action))};
        if (pair.module.empty() || pair.action.empty()) {
            continue;
        }
        // Compared after lower-casing, so " POS " with "View" and "pos" with "view" are stored
        // once, at the place of the first.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) {
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

Service::Service(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

void Service::listEmployees(std::string_view businessId, std::string_view search, std::string_view status,
                            std::string_view department, lists::ListAnswer& out) {
    repository::listEmployees(*m_pool, businessId, {std::string(search), std::string(status), std::string(department)},
                              out);
}

Employee Service::getEmployee(std::string_view businessId, std::string_view id) {
    auto found = repository::findEmployee(*m_pool, businessId, requireId(id));
    if (!found) {
        throw Error(kEmployeeNotFound);
    }
    return std::move(*found);
}

std::vector<std::string> Service::listRoles(std::string_view businessId) {
    return repository::listDistinct(*m_pool, businessId, "role");
}

std::vector<std::string> Service::listDepartments(std::string_view businessId) {
    return repository::listDistinct(*m_pool, businessId, "department");
}

Employee Service::createEmployee(const Actor& actor, EmployeeDraft draft) {
    EmployeeDraft d = normalizeDraft(std::move(draft));
    std::string email = validateDraft(d);
    std::vector<Permission> pairs = permissionPairs(d.permissions);
    const std::string& businessId = actor.businessId;

    db::Tx tx = step("begin create employee", [&] { return m_pool->begin(); });
    auto claim = idempotency::Begin<Employee>(tx, businessId, d.deviceId, d.requestId, kScopeCreate);
    // A request already completed gets its stored answer back, and nothing below runs a second
    // time.
    if (claim.Found) {
        return claim.Value;
    }
    std::string userId;
    Employee created = step("create employee", [&] {
        // The code first (settings row), then the sign-in side.
        Employee e = repository::insertEmployee(tx, businessId, rowOf(d, email, {}));
        if (!d.canLogin) {
            return e;
        }
        userId = repository::ensureUserByEmail(tx, email, d.fullName);
        // Needs the user id, so it follows ensureUserByEmail, and it must come before the
        // membership and permission writes. A refusal throws out of the step, so the commit is not
        // reached.
        checkGrant(tx, actor, {}, userId, pairs);
        repository::upsertMembership(tx, userId, businessId, membershipRole(d.role));
        repository::replacePermissions(tx, userId, businessId, pairs);
        // The row was inserted without a user and with sign-in off; this sets both. The returned
        // record replaces e, so the permissions have to be filled in afterwards.
        e = repository::linkUser(tx, businessId, e.id, userId, true);
        e.permissions = d.permissions;
        return e;
    });
    // Uses the write's own transaction, so the stored answer and the employee are committed
    // together.
    idempotency::completeInTx(tx, claim.claim, kEntity, created.id, created);
    step("commit create employee", [&] { tx.commit(); });
    // Comes after the commit, since a session reloaded earlier could still read the old access.
    // The id is empty when the draft has no sign-in.
    forgetSessions({userId});
    return created;
}

Employee Service::updateEmployee(const Actor& actor, std::string_view id, EmployeeDraft draft) {
    std::string employeeId = requireId(id);
    EmployeeDraft d = normalizeDraft(std::move(draft));
    std::string email = validateDraft(d);
    std::vector<Permission> pairs = permissionPairs(d.permissions);
    const std::string& businessId = actor.businessId;

    db::Tx tx = step("begin update employee", [&] { return m_pool->begin(); });
    auto claim = idempotency::Begin<Employee>(tx, businessId, d.deviceId, d.requestId, kScopeUpdate);
    if (claim.Found) {
        return claim.Value;
    }
    // Locked first, so two edits of one record run one after the other and
    // the second sees the user the first linked.
    auto current = repository::lockEmployee(tx, businessId, employeeId);
    // The lock query skips archived records and those of other businesses, so both are answered as
    // not found.
    if (!current) {
        throw Error(kEmployeeNotFound);
    }
    std::string previousUser = current->userId;
    std::string userId;
    Employee updated = step("update employee", [&] {
        if (d.canLogin) {
            userId = repository::ensureUserByEmail(tx, email, d.fullName);
        }
        // Runs before revoke and replacePermissions, while the target's stored permissions are
        // still the old ones.
        checkGrant(tx, actor, previousUser, userId, pairs);
        // Covers sign-in switched off, where userId is empty, and an e-mail that now leads to
        // another user. Moving from u1 to u2 takes access from u1 and gives it to u2 below; an
        // unchanged user is not revoked.
        if (!previousUser.empty() && previousUser != userId) {
            revoke(tx, previousUser, businessId);
        }
        if (d.canLogin) {
            repository::upsertMembership(tx, userId, businessId, membershipRole(d.role));
            repository::replacePermissions(tx, userId, businessId, pairs);
        }
        // With sign-in off userId is empty, so the update clears the record's link as well as
        // can_login.
        auto row = repository::updateEmployee(tx, businessId, employeeId, rowOf(d, email, userId));
        if (!row) {
            throw Error(kEmployeeNotFound);
        }
        if (d.canLogin) {
            row->permissions = d.permissions;
        }
        return std::move(*row);
    });
    idempotency::completeInTx(tx, claim.claim, kEntity, updated.id, updated);
    step("commit update employee", [&] { tx.commit(); });
    forgetSessions({previousUser, userId});
    return updated;
}

Employee Service::archiveEmployee(const Actor& actor, std::string_view id, std::string_view requestId,
                                  std::string_view deviceId) {
    std::string employeeId = requireId(id);
    const std::string& businessId = actor.businessId;

    db::Tx tx = step("begin archive employee", [&] { return m_pool->begin(); });
    // No draft passes through normalizeDraft here, so the two ids are trimmed on the spot to match
    // how the other writes claim theirs.
    auto claim = idempotency::Begin<Employee>(tx, businessId, text::trim(deviceId), text::trim(requestId),
                                              kScopeArchive);
    if (claim.Found) {
        return claim.Value;
    }
    auto current = repository::lockEmployee(tx, businessId, employeeId);
    if (!current) {
        throw Error(kEmployeeNotFound);
    }
    step("archive employee", [&] {
        // Nothing is granted, so only the rule against changing one's own record can refuse.
        checkGrant(tx, actor, current->userId, {}, {});
        if (!repository::archiveEmployee(tx, businessId, employeeId)) {
            throw Error(kEmployeeNotFound);
        }
        if (!current->userId.empty()) {
            revoke(tx, current->userId, businessId);
        }
    });
    // The answer is built from the row read before the archive, so status, sign-in and permissions
    // are set by hand. It keeps the user id, which forgetSessions needs below.
    Employee archived = std::move(*current);
    archived.status = std::string(kStatusArchived);
    archived.canLogin = false;
    archived.permissions = std::vector<Permission>{};
    idempotency::completeInTx(tx, claim.claim, kEntity, employeeId, archived);
    step("commit archive employee", [&] { tx.commit(); });
    forgetSessions({archived.userId});
    return archived;
}

} // namespace veltmark::employee
