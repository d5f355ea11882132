#pragma once

// The employee service: normalises and checks drafts, and keeps the sign-in
// side of an employee in step with its record in one transaction per write:
// the user of its e-mail, that user's membership in the business and its
// permission rows. A member who is not the owner may grant only what they
// hold themselves and may not change their own record's access. After a
// write commits, this process forgets the cached sessions of every user
// whose access it changed.

#include "lib/core/database/database.hpp"
#include "lib/core/lists/list_answer.hpp"
#include "lib/employee/api/models.hpp"
#include "lib/employee/api/repository.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::employee {

/// Who asks for a write.
struct Actor {
    std::string userId;
    std::string businessId;
};

/// The draft with its texts trimmed, the e-mail lower-cased and an empty
/// status made "Active".
EmployeeDraft normalizeDraft(EmployeeDraft draft);
/// Checks a normalised draft in a fixed order (name, phone, role, salary,
/// e-mail for sign-in, status, e-mail form) and gives the bare e-mail address
/// to store. Throws `kInvalidEmployeeInput` with the first reason.
std::string validateDraft(const EmployeeDraft& draft);
/// The permission pairs to store: words trimmed and lower-cased, empty ones
/// and repeats left out, in order of first appearance.
std::vector<Permission> permissionPairs(const std::optional<std::vector<Permission>>& permissions);

class Service {
public:
    explicit Service(std::shared_ptr<db::Pool> pool);

    void listEmployees(std::string_view businessId, std::string_view search, std::string_view status,
                       std::string_view department, lists::ListAnswer& out);
    Employee getEmployee(std::string_view businessId, std::string_view id);
    Employee createEmployee(const Actor& actor, EmployeeDraft draft);
    Employee updateEmployee(const Actor& actor, std::string_view id, EmployeeDraft draft);
    Employee archiveEmployee(const Actor& actor, std::string_view id, std::string_view requestId,
                             std::string_view deviceId);
    std::vector<std::string> listRoles(std::string_view businessId);
    std::vector<std::string> listDepartments(std::string_view businessId);

private:
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::employee
