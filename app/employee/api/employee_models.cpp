/*
 * Converts employees and permissions between JSON and plain structs. Answers pass through a
 * JsonReader into an EmployeeRecord, while an EmployeeDraft is written to a JsonOut in the order
 * of its put calls. The draft's identity step is const and yields another draft, so callers must
 * send the returned one.
 */
#include "app/employee/api/employee_models.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/request_identity.hpp"

JsonOut EmployeePermission::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("module"), module);
    out.put(QStringLiteral("action"), action);
    return out;
}

EmployeePermission EmployeePermission::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    return {r.text("module"), r.text("action")};
}

QString EmployeeRecord::displayId() const {
    return api::displayId(employeeCode, QStringLiteral("EMP-"), id);
}

EmployeeRecord EmployeeRecord::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    // The user id is checked but not stored: null or missing passes, a number such as 12 fails the
    // whole read.
    r.expectText("user_id");
    EmployeeRecord e;
    e.id = r.text("id");
    e.employeeCode = r.text("employee_code");
    e.fullName = r.text("full_name");
    e.phone = r.text("phone");
    e.email = r.text("email");
    e.address = r.text("address");
    e.role = r.text("role");
    e.department = r.text("department");
    // Text is accepted too: "1200.5" reads as 1200.5.
    e.salary = r.number("salary");
    e.notes = r.text("notes");
    // The struct's own default is the fallback, so a record without a status reads as Active.
    e.status = r.text("status", e.status);
    e.canLogin = r.flag("can_login");
    e.permissions = r.records("permissions", &EmployeePermission::fromJson);
    e.createdAt = r.time("created_at");
    return e;
}

JsonOut EmployeeDraft::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("request_id"), requestId);
    out.put(QStringLiteral("device_id"), deviceId);
    out.put(QStringLiteral("full_name"), fullName);
    out.put(QStringLiteral("phone"), phone);
    out.put(QStringLiteral("email"), email);
    out.put(QStringLiteral("address"), address);
    out.put(QStringLiteral("role"), role);
    out.put(QStringLiteral("department"), department);
    out.put(QStringLiteral("salary"), salary);
    out.put(QStringLiteral("notes"), notes);
    out.put(QStringLiteral("status"), status);
    out.put(QStringLiteral("can_login"), canLogin);
    // Written even when empty, so a draft without permissions sends [] rather than leaving the key
    // out.
    JsonOut list = JsonOut::array();
    for (const EmployeePermission& permission : permissions) {
        list.append(permission.toJson());
    }
    out.put(QStringLiteral("permissions"), list);
    return out;
}

QCoro::Task<EmployeeDraft> EmployeeDraft::withLocalIdentity() const {
    return api::withLocalIdentity(*this);
}
