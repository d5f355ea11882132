#pragma once

// The client of the back end's employees (/employee, singular). Every call
// takes the session token and the business id first.

#include "app/core/backend/api_errors.hpp"
#include "app/employee/api/employee_models.hpp"

#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

class EmployeeApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message when it is not blank, else
    /// "Employee request failed.".
    static EmployeeApiException fromResponse(const QByteArray& body, int status = 0);
};

class EmployeeApiClient {
public:
    QString baseUrl() const;

    QCoro::Task<QList<EmployeeRecord>> listEmployees(QString token, QString businessId) const;
    QCoro::Task<QStringList> listDepartments(QString token, QString businessId) const;
    QCoro::Task<EmployeeRecord> getEmployee(QString token, QString businessId, QString employeeId) const;
    QCoro::Task<EmployeeRecord> createEmployee(QString token, QString businessId, EmployeeDraft draft) const;
    QCoro::Task<EmployeeRecord> updateEmployee(QString token, QString businessId, EmployeeDraft draft,
                                               QString employeeId) const;
    /// Archives the employee.
    QCoro::Task<void> deleteEmployee(QString token, QString businessId, QString employeeId) const;
};
