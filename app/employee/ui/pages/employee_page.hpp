#pragma once

// The staff list: figure cards over every loaded employee, a toolbar (status
// and department filters, search, export, "Add"), one page of ten employees
// as a table (from 820 px) or a list, each with "View", "Edit" and "Delete"
// (archive), and the footer with the page buttons. Filters, search, paging
// and export run over the employees loaded once.

#include "app/employee/api/employee_models.hpp"
#include "app/employee/ui/employee_roster.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SummaryCards;
class TableFooter;

namespace bridge {
class ExportButton;
}

class EmployeePage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kTableFrom = 820;
    static constexpr int kToolbarRowFrom = 760;

    explicit EmployeePage(PageContext context, QWidget* parent = nullptr);

    const QList<EmployeeRecord>& employees() const { return m_employees; }
    const QStringList& departments() const { return m_departments; }
    const employee_ui::ListFilters& filters() const { return m_filters; }
    int currentPage() const { return m_page; }
    bool loading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_error; }
    bool showsTable() const { return m_showsTable; }
    SummaryCards* cards() const { return m_cards; }
    TableFooter* footer() const { return m_footer; }
    QComboBox* statusFilter() const { return m_status; }
    QComboBox* departmentFilter() const { return m_department; }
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
    void arrangeToolbar();
    QWidget* buildTable(const QList<EmployeeRecord>& rows);
    QWidget* buildList(const QList<EmployeeRecord>& rows);
    QList<struct RowAction> rowActions(const QString& id);

    QList<EmployeeRecord> m_employees;
    QStringList m_departments;
    employee_ui::ListFilters m_filters;
    int m_page = 1;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_showsTable = true;
    bool m_wideToolbar = true;

    SummaryCards* m_cards;
    QWidget* m_toolbar;
    QGridLayout* m_toolbarGrid;
    QComboBox* m_status;
    QComboBox* m_department;
    QLineEdit* m_search;
    bridge::ExportButton* m_export;
    QPushButton* m_add;
    QVBoxLayout* m_bodyLayout;
    QWidget* m_body = nullptr;
    TableFooter* m_footer;
};
