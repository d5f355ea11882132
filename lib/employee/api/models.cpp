/*
 * Converts employees, permissions and drafts between their structs and JSON. `toJson(const
 * Employee&)` gives both the API answer and the stored form of a replay, which the value_to_tag
 * overload reads back, so a field added to one must be added to the other or a replay would lose
 * it. The list rows of the repository repeat the same keys in a table of their own and have to be
 * kept in step as well.
 */
#include "lib/employee/api/models.hpp"

#include "lib/core/json/times.hpp"

namespace veltmark::employee {

namespace {

// Shared by the draft and the stored employee, which both reach their list through a
// `json::Reader`; `readPermissions` does the same from a plain value.
std::vector<Permission> readPermissionObjects(const std::vector<json::Reader>& objects) {
    std::vector<Permission> out;
    out.reserve(objects.size());
    for (const json::Reader& p : objects) {
        out.push_back({p.string("module"), p.string("action")});
    }
    return out;
}

} // namespace

json::Value toJson(const std::vector<Permission>& permissions) {
    json::Array list;
    list.reserve(permissions.size());
    for (const Permission& p : permissions) {
        list.push_back(json::Object{{"module", p.module}, {"action", p.action}});
    }
    return list;
}

json::Value toJson(const Employee& e) {
    json::Object o;
    o["id"] = e.id;
    o["employee_code"] = e.employeeCode;
    // An empty business id drops the key altogether, where the other texts are written as "".
    if (!e.businessId.empty()) {
        o["business_id"] = e.businessId;
    }
    o["user_id"] = e.userId;
    o["full_name"] = e.fullName;
    o["phone"] = e.phone;
    o["email"] = e.email;
    o["address"] = e.address;
    o["role"] = e.role;
    o["department"] = e.department;
    o["salary"] = e.salary;
    o["notes"] = e.notes;
    o["status"] = e.status;
    o["can_login"] = e.canLogin;
    // An unset list becomes null and an empty one becomes [], so a client can tell "not stated"
    // from "no permissions".
    o["permissions"] = e.permissions ? toJson(*e.permissions) : json::Value(nullptr);
    o["created_at"] = timefmt::rfc3339(e.createdAt);
    o["updated_at"] = timefmt::rfc3339(e.updatedAt);
    return o;
}

std::vector<Permission> readPermissions(const json::Value& list) {
    std::vector<Permission> out;
    // `as_array` throws when the value is not an array, so a wrong kind is not taken for an empty
    // list.
    for (const json::Value& item : list.as_array()) {
        json::Reader p(item);
        out.push_back({p.string("module"), p.string("action")});
    }
    return out;
}

EmployeeDraft readEmployeeDraft(const json::Reader& body) {
    EmployeeDraft d;
    d.requestId = body.string("request_id");
    d.deviceId = body.string("device_id");
    d.fullName = body.string("full_name");
    d.phone = body.string("phone");
    d.email = body.string("email");
    d.address = body.string("address");
    d.role = body.string("role");
    d.department = body.string("department");
    d.salary = body.number("salary");
    d.notes = body.string("notes");
    d.status = body.string("status");
    d.canLogin = body.boolean("can_login");
    // Without the key the list stays unset, while [] gives a set but empty list; the two must not
    // be merged, as only the second states that there are no permissions.
    if (body.has("permissions")) {
        d.permissions = readPermissionObjects(body.objects("permissions"));
    }
    return d;
}

void tag_invoke(boost::json::value_from_tag, json::Value& out, const Employee& employee) {
    out = toJson(employee);
}

Employee tag_invoke(boost::json::value_to_tag<Employee>, const json::Value& value) {
    json::Reader r(value);
    Employee e;
    e.id = r.string("id");
    e.employeeCode = r.string("employee_code");
    e.businessId = r.string("business_id");
    e.userId = r.string("user_id");
    e.fullName = r.string("full_name");
    e.phone = r.string("phone");
    e.email = r.string("email");
    e.address = r.string("address");
    e.role = r.string("role");
    e.department = r.string("department");
    e.salary = r.number("salary");
    e.notes = r.string("notes");
    e.status = r.string("status");
    e.canLogin = r.boolean("can_login");
    // Keeps the same difference between an unset and an empty list, so that a replayed answer
    // matches the first one.
    if (r.has("permissions")) {
        e.permissions = readPermissionObjects(r.objects("permissions"));
    }
    e.createdAt = json::timeOrZero(r, "created_at");
    e.updatedAt = json::timeOrZero(r, "updated_at");
    return e;
}

} // namespace veltmark::employee
