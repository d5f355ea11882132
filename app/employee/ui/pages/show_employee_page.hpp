#pragma once

// One employee in full: name, role, department, code and status; joined
// date, role, department, salary and login; contact details; the module
// permissions granted; the activity log; "Cancel" and "Edit Employee". It
// loads the employee on every opening and every change of its parameters.

#include "app/employee/api/employee_models.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QVBoxLayout;

class ShowEmployeePage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kFiguresRowFrom = 680;
    static constexpr int kTwoColumnsFrom = 560;

    /// The employee's id is the context's record id.
    explicit ShowEmployeePage(PageContext context, QWidget* parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<EmployeeRecord>& employee() const { return m_employee; }
    /// The text shown in place of the details (a hint or a failure), else empty.
    QString messageText() const;
    void cancel();
    void editEmployee();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;

private:
    QCoro::Task<void> loadEmployee();
    void showContent(QWidget* content);
    QWidget* buildContent(const EmployeeRecord& employee);

    bool m_loading = true;
    std::optional<EmployeeRecord> m_employee;
    QVBoxLayout* m_holder;
    QWidget* m_content = nullptr;
};
