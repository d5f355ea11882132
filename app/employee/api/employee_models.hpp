#pragma once

// Employees as the back end sends them, with their sign-in flag and granted
// permissions, and the body of a create or edit.

#include "app/core/backend/json_writer.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

/// One granted action of one module (as `employees` and `view`).
struct EmployeePermission {
    QString module;
    QString action;

    JsonOut toJson() const;
    static EmployeePermission fromJson(const QJsonObject& json);
    bool operator==(const EmployeePermission&) const = default;
};

struct EmployeeRecord {
    QString id;
    QString employeeCode;
    QString fullName;
    QString phone;
    QString email;
    QString address;
    QString role;
    QString department;
    double salary = 0;
    QString notes;
    QString status = QStringLiteral("Active");
    bool canLogin = false;
    QList<EmployeePermission> permissions;
    std::optional<QDateTime> createdAt;

    /// The employee code, else "EMP-" and the id's first 8 characters.
    QString displayId() const;
    static EmployeeRecord fromJson(const QJsonObject& json);
};

struct EmployeeDraft {
    QString requestId;
    QString deviceId;
    QString fullName;
    QString phone;
    QString email;
    QString address;
    QString role;
    QString department;
    double salary = 0;
    QString notes;
    QString status;
    bool canLogin = false;
    QList<EmployeePermission> permissions;

    JsonOut toJson() const;
    QCoro::Task<EmployeeDraft> withLocalIdentity() const;
};
