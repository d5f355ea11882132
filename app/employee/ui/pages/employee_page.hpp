#pragma once

// The staff list: figure cards over every loaded employee, a toolbar (status
// and department filters, search, export, "Add"), one page of ten employees
// as a table (from 820 px) or a list, each with "View", "Edit" and "Delete"
// (archive), and the footer with the page buttons. Filters, search, paging
// and export run over the employees loaded once.

#include "app/employee/api/employee_models.hpp"
#include "app/employee/ui/employee_roster.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/list_state.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QLineEdit;
class QPushButton;
class RecordListFrame;
class SummaryCards;

namespace ui {
class ExportButton;
class FilterDropdown;
class TableFooter;
} // namespace ui

class EmployeePage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kTableFrom = 820;
    static constexpr int kToolbarRowFrom = 760;

    explicit EmployeePage(PageContext context, QWidget* parent = nullptr);

    const QList<EmployeeRecord>& employees() const { return m_employees; }
    const QStringList& departments() const { return m_departments; }
    employee_ui::ListFilters filters() const;
    int currentPage() const { return m_state.page; }
    bool loading() const { return m_state.loading; }
    /// The text shown in place of the rows; empty when there is none.
    QString errorText() const { return m_state.error; }
    bool showsTable() const { return m_showsTable; }
    bool toolbarInOneRow() const;
    const QList<EmployeeRecord>& shownRows() const { return m_shown; }
    SummaryCards* cards() const;
    ui::TableFooter* footer() const;
    ui::FilterDropdown* departmentFilter() const { return m_department; }
    QLineEdit* searchField() const { return m_search; }

    void setStatusFilter(const QString& value);
    void setDepartmentFilter(const QString& value);
    void setSearch(const QString& text);
    void nextPage();
    void previousPage();
    QCoro::Task<void> exportRows(QString format);
    void confirmDelete(const QString& id);

protected:
    void load() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadEmployees();
    QCoro::Task<void> deleteEmployee(QString id);
    void render();
    QWidget* buildTable(const QList<EmployeeRecord>& rows);
    QWidget* buildList(const QList<EmployeeRecord>& rows);
    QWidget* actionsFor(const QString& id);

    QList<EmployeeRecord> m_employees;
    QList<EmployeeRecord> m_shown;
    QStringList m_departments;
    ui::ListState m_state;
    QString m_departmentFilter = employee_ui::kAllDepartments;
    bool m_showsTable = true;

    ui::FilterDropdown* m_status;
    ui::FilterDropdown* m_department;
    QLineEdit* m_search;
    ui::ExportButton* m_export;
    QPushButton* m_add;
    RecordListFrame* m_frame;
};
