#pragma once

// One employee in full: name, role, department, code and status; joined
// date, role, department, salary and login; contact details; the module
// permissions granted; the activity log; "Cancel" and "Edit Employee". It
// loads the employee on every opening and every change of its parameters.

#include "app/employee/api/employee_models.hpp"
#include "app/shared/widgets/record_pages.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class ShowEmployeePage : public RecordPage {
    Q_OBJECT
public:
    static constexpr int kFiguresRowFrom = 680;
    static constexpr int kTwoColumnsFrom = 560;

    /// The employee's id is the context's record id.
    explicit ShowEmployeePage(PageContext context, QWidget* parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<EmployeeRecord>& employee() const { return m_employee; }
    void cancel();
    void editEmployee();

protected:
    void load() override { loadEmployee(); }
    void reload() override { loadEmployee(); }
    void goBack() override { cancel(); }

private:
    QCoro::Task<void> loadEmployee();
    QWidget* buildContent(const EmployeeRecord& employee);

    bool m_loading = true;
    std::optional<EmployeeRecord> m_employee;
};
