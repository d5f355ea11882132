/*
 * Shows the staff list and keeps it in step with its filters, loading, deleting and export.
 * loadEmployees() fills m_employees and m_departments, and render() derives the cards, department
 * choices, rows and footer from them and from the filter state. Changes therefore set state first
 * and call render() after, rather than editing widgets on their own. Deleting ends in a fresh
 * load, while export filters the loaded employees again without asking for them. Code that resumes
 * after a wait checks that the page still exists, and a load also checks that no newer one has
 * begun.
 */
#include "app/employee/ui/pages/employee_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/record_pages.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>

using namespace employee_ui;

namespace {

const EmployeeApiClient kClient;

// The ignored horizontal policy keeps a long badge from widening its column, and the stretch at
// the end keeps the badge at its own width on the left.
QWidget* inCell(QWidget* content, int left = 16) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(left, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(content);
    row->addStretch(1);
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

QWidget* statusBadge(const QString& status) {
    auto* badge = new ui::Badge(status, _listStatusRole(status));
    // A 10 % tint of the colour on the light theme, #111111 on the dark one.
    badge->setDarkFill(ColorRole::nightFill);
    return badge;
}

} // namespace

// The base page takes the two dropdowns as plain widgets and they are fetched back by position, so
// the order of the arguments must match the casts: status first, department second. Department
// names are unknown before a load, so that dropdown starts with "All Departments" alone.
EmployeePage::EmployeePage(PageContext context, QWidget* parent)
    : RecordListPage(std::move(context), QStringLiteral("employees"), QStringLiteral("Search employees..."),
                     new ui::FilterDropdown(kStatusFilters, kAllStatus),
                     new ui::FilterDropdown(_departmentChoices({}), kAllDepartments), 40, parent),
      m_status(qobject_cast<ui::FilterDropdown*>(firstFilter())),
      m_department(qobject_cast<ui::FilterDropdown*>(secondFilter())) {
    setObjectName(QStringLiteral("EmployeePage"));
    m_status->setFixedSize(156, 40);
    m_department->setFixedHeight(40);
    m_department->setMinimumWidth(170);
    connect(m_status, &ui::FilterDropdown::chosen, this, &EmployeePage::setStatusFilter);
    connect(m_department, &ui::FilterDropdown::chosen, this, &EmployeePage::setDepartmentFilter);
    // Called in the constructor's body, when both dropdown pointers are set and the call reaches
    // this class's render(); the base constructor could do neither.
    render();
}

// Search and status are held in the shared list state, the department only in this class. The
// values are matched by position and all three are strings, so a swapped pair would still compile.
ListFilters EmployeePage::filters() const {
    return {m_state.search, m_state.statusFilter, m_departmentFilter};
}

void EmployeePage::load() {
    loadEmployees();
}

// Drops the loaded data and shows the loading state, but starts no request; the chosen filters
// stay as they are.
void EmployeePage::forgetLoaded() {
    m_employees.clear();
    m_departments.clear();
    m_state.startLoad();
    render();
}

// Both answers are held in locals until the second has arrived, so a failure between them never
// leaves new employees beside old departments.
QCoro::Task<void> EmployeePage::loadEmployees() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    // Without a session the old employees are cleared too, unlike after a failed request, so the
    // cards do not go on counting them.
    if (!ctx.hasSession()) {
        m_employees.clear();
        m_departments.clear();
        m_state.loadFailed(QStringLiteral("Sign in and select a business to view employees."));
        render();
        co_return;
    }
    m_state.startLoad();
    render();
    QPointer<EmployeePage> self(this);
    try {
        // One after the other, never together.
        QList<EmployeeRecord> employees = co_await kClient.listEmployees(ctx.accessToken, ctx.businessId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        QStringList departments = co_await kClient.listDepartments(ctx.accessToken, ctx.businessId);
        // Tested again because the page may have gone, or a newer load begun, during the second
        // wait as well.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_employees = std::move(employees);
        m_departments = std::move(departments);
        m_state.loadSucceeded();
        render();
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        // The employees loaded before stay for the cards.
        m_state.loadFailed(::errorText(error));
        render();
    }
}

// An empty value means no restriction. The page goes back to 1, so that from page 4 a department
// with 25 employees opens at its first ten and not near its end.
void EmployeePage::setDepartmentFilter(const QString& value) {
    m_departmentFilter = value.isEmpty() ? kAllDepartments : value;
    m_state.page = 1;
    render();
}

// Measures the toolbar itself, while tableFits() measures the window, so the two layouts can
// switch at different moments. Both limits are inclusive: a window of 820 gets the table, 819 the
// list.
bool EmployeePage::toolbarFits() const {
    return frame()->toolbarWidth() >= kToolbarRowFrom;
}

bool EmployeePage::tableFits() const {
    return ui::windowWidth(this) >= kTableFrom;
}

// Rebuilds the view from the current state, so it can be called after any change. The cards count
// all loaded employees, whatever the filters leave.
void EmployeePage::render() {
    cards()->setCards(_summaryCards(m_employees));
    m_department->setChoices(_departmentChoices(m_departments), m_departmentFilter);

    const QList<EmployeeRecord> filtered = _filteredEmployees(m_employees, filters());
    // The page must be clamped before the rows are cut: with ten to a page, deleting the only row
    // of page 3 leaves 20 employees and just two pages.
    const int page = m_state.clampPage(filtered.size());
    m_shown = ui::pageRows(filtered, page);

    m_showsTable = tableFits();
    // The order of the cases decides what is seen: loading hides an old error, and an error hides
    // rows that are still held from an earlier load. The last text serves both for no employees at
    // all and for filters that match none.
    if (m_state.loading) {
        frame()->showLoading();
    } else if (!m_state.error.isEmpty()) {
        frame()->showText(m_state.error);
    } else if (m_shown.isEmpty()) {
        frame()->showText(QStringLiteral("No employees found."));
    } else {
        frame()->setBody(m_showsTable ? buildTable(m_shown) : buildList(m_shown));
    }
    // The footer is set in all four cases above. With 23 matches on page 3 it gets 3 shown rows,
    // 23 in total and page 3 of 3, and the text reads "Showing 21-23 of 23 employees".
    footer()->setState(m_shown.size(), filtered.size(), page, ui::pageCount(filtered.size()));
    footer()->setSummaryText(_footerText(static_cast<int>(filtered.size()), page));
}

QWidget* EmployeePage::actionsFor(const QString& id) {
    auto* actions = new ui::RowActionsButton;
    // The id is captured by value, since the record it came from may be replaced before the click.
    // The context is read at the click, so the callbacks in force then are used; view and edit do
    // nothing without theirs, while delete needs none.
    connect(actions, &ui::RowActionsButton::chosen, this, [this, id](const QString& value) {
        if (value == QLatin1String("view") && context().onView) {
            context().onView(id);
        } else if (value == QLatin1String("edit") && context().onEdit) {
            context().onEdit(id);
        } else if (value == QLatin1String("delete")) {
            confirmDelete(id);
        }
    });
    return actions;
}

// The nine headings and the nine cells added for a row must stay in the same order; the untitled
// last column holds the actions button.
QWidget* EmployeePage::buildTable(const QList<EmployeeRecord>& rows) {
    auto* table = new ui::FlexTable({{QStringLiteral("ID"), 1.4, true, true},
                                     {QStringLiteral("Name"), 2.0},
                                     {QStringLiteral("Role"), 1.5},
                                     {QStringLiteral("Department"), 1.3},
                                     {QStringLiteral("Phone"), 1.4, false, true},
                                     {QStringLiteral("Email"), 2.2},
                                     {QStringLiteral("Status"), 1.2},
                                     {QStringLiteral("Joined"), 1.3, true, true},
                                     {QString(), 0}});
    for (const EmployeeRecord& e : rows) {
        auto* id = new QWidget;
        auto* idRow = new QHBoxLayout(id);
        idRow->setContentsMargins(12, 0, 0, 0);
        idRow->setSpacing(6);
        idRow->addWidget(new ui::IconTile(AppIcons::person, 30));
        idRow->addWidget(new ui::ElidedLabel(e.displayId(), {.pixelSize = 12}), 1);
        // As in inCell(), the content does not ask for width, so a long id is shortened by its
        // label instead of pushing the column wider.
        id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        table->addRow({id, ui::_td(e.fullName, {.medium = true, .pixelSize = 12}), ui::_td(e.role, {.pixelSize = 12}),
                       inCell(ui::nameBadge(e.department)), ui::_td(e.phone, {.pixelSize = 12}),
                       ui::_td(e.email, {.pixelSize = 12}), inCell(statusBadge(e.status)),
                       ui::_td(_dateText(e.createdAt), {.pixelSize = 12}), actionsFor(e.id)});
    }
    return table;
}

// The narrow form of the same rows: name over id and role, badges, then phone and joining date on
// the right. The e-mail address is left out here.
QWidget* EmployeePage::buildList(const QList<EmployeeRecord>& rows) {
    QList<QWidget*> entries;
    for (const EmployeeRecord& e : rows) {
        QList<QWidget*> right;
        for (auto* label :
             {new ui::ElidedLabel(e.phone, {.bold = true, .alignment = Qt::AlignRight | Qt::AlignVCenter}),
              new ui::ElidedLabel(_dateText(e.createdAt),
                                  {.muted = true, .alignment = Qt::AlignRight | Qt::AlignVCenter, .pixelSize = 11})}) {
            // As wide as its text.
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            right.append(label);
        }
        entries.append(ui::recordListEntry(QStringLiteral("employeeEntry"), new ui::IconTile(AppIcons::person, 40),
                                           e.fullName, e.displayId() + QStringLiteral(" - ") + e.role,
                                           {statusBadge(e.status), ui::nameBadge(e.department)}, right,
                                           actionsFor(e.id)));
    }
    return ui::recordEntryList(entries);
}

// The dialog's callback may run after the page has gone, so it holds a guarded pointer and its own
// copy of the id. It returns a task that finishes only when the deletion and the reload after it
// have finished.
void EmployeePage::confirmDelete(const QString& id) {
    QPointer<EmployeePage> self(this);
    DeleteDialog::open(this, QStringLiteral("Delete Employee"),
                       QStringLiteral("Delete this employee record? This action cannot be undone."),
                       [self, id]() -> QCoro::Task<void> {
                           if (self) {
                               co_await self->deleteEmployee(id);
                           }
                       });
}

// The id is taken by value because the coroutine keeps using it after its first wait, when a
// caller's string might no longer exist.
QCoro::Task<void> EmployeePage::deleteEmployee(QString id) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    QPointer<EmployeePage> self(this);
    try {
        co_await kClient.deleteEmployee(ctx.accessToken, ctx.businessId, id);
    } catch (const std::exception& error) {
        // The failure ends here: the dialog closes as after a success.
        if (self) {
            showTopToast(this, ::errorText(error), ToastType::error);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Loads everything again instead of removing one row, so cards, departments and paging follow
    // the server. A failed reload is handled inside loadEmployees(), so the toast about the
    // deletion still appears.
    co_await loadEmployees();
    // The reload is another wait, so the page has to be tested once more.
    if (self) {
        showTopToast(this, QStringLiteral("Employee deleted successfully"));
    }
}

// Exports all employees that match the filters, not just the page on screen: with 23 matches on
// page 1 the report has 23 rows. Rows and filter captions come from one copy of the filters, so
// they agree, and a format other than "pdf" or "excel" does nothing.
QCoro::Task<void> EmployeePage::exportRows(QString format) {
    const ListFilters current = filters();
    const QList<ReportRow> rows = _exportRows(_filteredEmployees(m_employees, current));
    const ReportFilters exportFilters = _exportFilters(current);
    if (format == QLatin1String("pdf")) {
        co_await ExportHelper::runPdfExport(this, context().accessToken, context().businessId, exportFilters, rows,
                                            _exportColumns(), QStringLiteral("Employees_Report"),
                                            QStringLiteral("Employee Report"));
    } else if (format == QLatin1String("excel")) {
        co_await ExportHelper::runExcelExport(this, exportFilters, rows, _exportColumns(),
                                              QStringLiteral("Employees_Report"));
    }
}
