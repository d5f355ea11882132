#pragma once

// The staff list: figure cards over every loaded employee, a toolbar (status
// and department filters, search, export, "Add"), one page of ten employees
// as a table (from 820 px) or a list, each with "View", "Edit" and "Delete"
// (archive), and the footer with the page buttons. Filters, search, paging
// and export run over the employees loaded once.

#include "app/employee/api/employee_models.hpp"
#include "app/employee/ui/employee_roster.hpp"
#include "app/shared/widgets/record_pages.hpp"

#include <QCoro/QCoroTask>

namespace ui {
class FilterDropdown;
} // namespace ui

class EmployeePage : public RecordListPage {
    Q_OBJECT
public:
    static constexpr int kTableFrom = 820;
    static constexpr int kToolbarRowFrom = 760;

    explicit EmployeePage(PageContext context, QWidget* parent = nullptr);

    const QList<EmployeeRecord>& employees() const { return m_employees; }
    const QStringList& departments() const { return m_departments; }
    employee_ui::ListFilters filters() const;
    /// The text shown in place of the rows; empty when there is none.
    QString errorText() const { return m_state.error; }
    const QList<EmployeeRecord>& shownRows() const { return m_shown; }
    ui::FilterDropdown* departmentFilter() const { return m_department; }

    void setDepartmentFilter(const QString& value);
    QCoro::Task<void> exportRows(QString format) override;
    void confirmDelete(const QString& id);

protected:
    void load() override;
    void forgetLoaded() override;
    void render() override;
    bool toolbarFits() const override;
    bool tableFits() const override;

private:
    QCoro::Task<void> loadEmployees();
    QCoro::Task<void> deleteEmployee(QString id);
    QWidget* buildTable(const QList<EmployeeRecord>& rows);
    QWidget* buildList(const QList<EmployeeRecord>& rows);
    QWidget* actionsFor(const QString& id);

    QList<EmployeeRecord> m_employees;
    /// The business the employees belong to.
    QList<EmployeeRecord> m_shown;
    QStringList m_departments;
    QString m_departmentFilter = employee_ui::kAllDepartments;
    ui::FilterDropdown* m_status;
    ui::FilterDropdown* m_department;
};
