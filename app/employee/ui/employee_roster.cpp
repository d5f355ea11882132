/*
 * Holds the logic behind the employee pages without any widgets: filtering, summary figures,
 * status colours, export data and permission editing. Employee lists come in and new lists or
 * texts go out, leaving the input untouched. Permissions have two forms, the stored module and
 * action words and a matrix of display labels with ticked actions; moduleTable() links the two.
 * _permissionMap turns stored permissions into a matrix, the toggle functions change it in place,
 * and _permissionPayload turns it back for sending.
 */
#include "app/employee/ui/employee_roster.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/list_state.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/theme/theme_roles.hpp"

namespace employee_ui {

namespace {

constexpr char16_t kGroups = 0xf233;
constexpr char16_t kHowToReg = 0xe174;
constexpr char16_t kEventBusy = 0xe615;
constexpr char16_t kHourglass = 0xe88b;


// The match is exact, so "active" would not count as "Active".
int countStatus(const QList<EmployeeRecord>& employees, const QString& status) {
    return static_cast<int>(std::count_if(employees.begin(), employees.end(),
                                          [&status](const EmployeeRecord& e) { return e.status == status; }));
}

} // namespace

// Keeps the incoming order. An employee must pass the search, the status and the department
// together, but the search needs a hit in just one of its five fields. Searching displayId()
// rather than the stored code lets users find the EMP- number they see, even when it is derived
// from the id.
QList<EmployeeRecord> _filteredEmployees(const QList<EmployeeRecord>& employees, const ListFilters& filters) {
    const QString& needle = filters.search;
    QList<EmployeeRecord> out;
    for (const EmployeeRecord& e : employees) {
        const bool found = ui::containsFolded(e.displayId(), needle) || ui::containsFolded(e.fullName, needle) ||
                           ui::containsFolded(e.role, needle) || ui::containsFolded(e.phone, needle) ||
                           ui::containsFolded(e.email, needle);
        const bool statusOk = filters.status == kAllStatus || filters.status == e.status;
        const bool departmentOk = filters.department == kAllDepartments || filters.department == e.department;
        if (found && statusOk && departmentOk) {
            out.append(e);
        }
    }
    return out;
}

// The "all" entry comes first, followed by the departments in order of first appearance: Sales,
// blank, Sales, Admin gives all, Sales, Admin. As the list starts with kAllDepartments, a
// department of that same name is not added again.
QStringList _departmentChoices(const QStringList& departments) {
    QStringList out{kAllDepartments};
    for (const QString& d : departments) {
        if (!d.isEmpty() && !out.contains(d)) {
            out.append(d);
        }
    }
    return out;
}

// The total counts every employee passed in, whatever the status, so the other three cards need
// not add up to it.
QList<SummaryCardData> _summaryCards(const QList<EmployeeRecord>& employees) {
    return {
        {QStringLiteral("TOTAL EMPLOYEES"), QString::number(employees.size()), QString(), true, kGroups,
         ColorRole::warning, QStringLiteral("on payroll")},
        {QStringLiteral("ACTIVE"), QString::number(countStatus(employees, QStringLiteral("Active"))), QString(), true,
         kHowToReg, ColorRole::success, QStringLiteral("currently working")},
        {QStringLiteral("ON LEAVE"), QString::number(countStatus(employees, QStringLiteral("On Leave"))), QString(), true,
         kEventBusy, ColorRole::accent, QStringLiteral("approved leave")},
        {QStringLiteral("PROBATION"), QString::number(countStatus(employees, QStringLiteral("Probation"))), QString(),
         true, kHourglass, ColorRole::purple, QStringLiteral("under review")},
    };
}

// Pages count from 1, and the page must exist for the range to make sense. With a page size of 10,
// page 3 of 25 employees gives first = 30 - 9 = 21 and last = min(30, 25) = 25.
QString _footerText(int count, int page) {
    if (count == 0) {
        return QStringLiteral("No employees found");
    }
    const int first = page * ui::kPageSize - (ui::kPageSize - 1);
    const int last = std::min(page * ui::kPageSize, count);
    return QStringLiteral("Showing %1-%2 of %3 employees").arg(first).arg(last).arg(count);
}

// The day is taken in the time's own zone, with no change to local time: a creation time read as
// UTC shows its UTC date. A missing or invalid time gives a dash.
QString _dateText(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) {
        return QStringLiteral("-");
    }
    const QDate d = time->date();
    return QStringLiteral("%1 %2, %3").arg(d.day()).arg(ui::monthShortName(d.month())).arg(d.year());
}

// This mapping differs from _pillRole: On Leave and Probation have other colours here, and unknown
// statuses are muted instead of slate.
ColorRole _listStatusRole(const QString& status) {
    if (status == QLatin1String("Active")) {
        return ColorRole::success;
    }
    if (status == QLatin1String("On Leave")) {
        return ColorRole::warning;
    }
    if (status == QLatin1String("Probation")) {
        return ColorRole::accent;
    }
    return ColorRole::muted;
}

// Uses the same colours as the summary cards for the three known statuses, so a change to one
// should be matched in the other.
ColorRole _pillRole(const QString& status) {
    if (status == QLatin1String("Active")) {
        return ColorRole::success;
    }
    if (status == QLatin1String("Probation")) {
        return ColorRole::purple;
    }
    if (status == QLatin1String("On Leave")) {
        return ColorRole::accent;
    }
    return ColorRole::slate;
}

// The first text of a column is the key under which _exportRows files its value, so the two lists
// must change together.
QList<ReportColumn> _exportColumns() {
    using A = ReportColumn::Alignment;
    return {
        {QStringLiteral("id"), QStringLiteral("Employee ID"), 1.2, A::left, false, true},
        {QStringLiteral("name"), QStringLiteral("Name"), 2.0, A::left, false, false},
        {QStringLiteral("role"), QStringLiteral("Role"), 1.6, A::left, false, false},
        {QStringLiteral("department"), QStringLiteral("Department"), 1.3, A::left, false, false},
        {QStringLiteral("phone"), QStringLiteral("Phone"), 1.4, A::left, false, false},
        {QStringLiteral("email"), QStringLiteral("Email"), 2.2, A::left, false, false},
        {QStringLiteral("status"), QStringLiteral("Status"), 1.1, A::left, false, false},
        {QStringLiteral("joined"), QStringLiteral("Joined"), 1.3, A::left, false, false},
        {QStringLiteral("salary"), QStringLiteral("Salary"), 1.4, A::left, true, true},
    };
}

QList<ReportRow> _exportRows(const QList<EmployeeRecord>& employees) {
    QList<ReportRow> out;
    for (const EmployeeRecord& e : employees) {
        // The salary is handed over as a number, whereas the joining date is already formatted
        // text.
        out.append(ReportRow{
            {QStringLiteral("id"), e.displayId()},
            {QStringLiteral("name"), e.fullName},
            {QStringLiteral("role"), e.role},
            {QStringLiteral("department"), e.department},
            {QStringLiteral("phone"), e.phone},
            {QStringLiteral("email"), e.email},
            {QStringLiteral("status"), e.status},
            {QStringLiteral("joined"), _dateText(e.createdAt)},
            {QStringLiteral("salary"), e.salary},
        });
    }
    return out;
}

// With no filter chosen, the "all" choices themselves are given as the values.
ReportFilters _exportFilters(const ListFilters& filters) {
    return {{QStringLiteral("Status"), filters.status}, {QStringLiteral("Department"), filters.department}};
}

// Pairs the label used in the matrix with the word used in stored permissions. The order matters,
// since _permissionMap uses one index for both this table and the matrix. _defaultMatrix compares
// labels by their text, so renaming one here means changing it there.
const QList<ModuleRow>& moduleTable() {
    static const QList<ModuleRow> table{
        {QStringLiteral("Dashboard"), QStringLiteral("dashboard")},
        {QStringLiteral("Point of Sale"), QStringLiteral("pos")},
        {QStringLiteral("Stock"), QStringLiteral("stock")},
        {QStringLiteral("Purchasing"), QStringLiteral("purchasing")},
        {QStringLiteral("Finance"), QStringLiteral("finance")},
        {QStringLiteral("Employees"), QStringLiteral("employees")},
        {QStringLiteral("Customers"), QStringLiteral("customers")},
        {QStringLiteral("Suppliers"), QStringLiteral("suppliers")},
        {QStringLiteral("Documents"), QStringLiteral("documents")},
        {QStringLiteral("Settings"), QStringLiteral("settings")},
    };
    return table;
}

// Adds a row for each module even though nothing is ticked, in table order, which _permissionMap
// relies on.
PermissionMatrix _emptyMatrix() {
    PermissionMatrix matrix;
    for (const ModuleRow& row : moduleTable()) {
        matrix.append({row.label, {}});
    }
    return matrix;
}

// Point of Sale and Customers start with View and Create, Settings with nothing, and the rest with
// View. A module newly added to the table therefore gets View unless it is named here.
PermissionMatrix _defaultMatrix() {
    PermissionMatrix matrix = _emptyMatrix();
    const QStringList view{QStringLiteral("View")};
    const QStringList viewCreate{QStringLiteral("View"), QStringLiteral("Create")};
    for (auto& [label, actions] : matrix) {
        if (label == QLatin1String("Point of Sale") || label == QLatin1String("Customers")) {
            actions = viewCreate;
        } else if (label != QLatin1String("Settings")) {
            actions = view;
        }
    }
    return matrix;
}

// An empty result can mean an unknown module or a known one with nothing ticked.
QStringList _actionsOf(const PermissionMatrix& matrix, const QString& module) {
    for (const auto& [label, actions] : matrix) {
        if (label == module) {
            return actions;
        }
    }
    return {};
}

void _togglePermission(PermissionMatrix& matrix, const QString& module, const QString& action, bool on) {
    for (auto& [label, actions] : matrix) {
        if (label == module) {
            // Removing first keeps the action from appearing twice. Ticking View again in [View,
            // Create] therefore moves it to the end: [Create, View].
            actions.removeAll(action);
            if (on) {
                actions.append(action);
            }
            return;
        }
    }
    // A module not yet in the matrix gets a row, even when the action is being switched off.
    matrix.append({module, on ? QStringList{action} : QStringList{}});
}

// Unlike _togglePermission, this ignores a module that has no row.
void _setModulePermissions(PermissionMatrix& matrix, const QString& module, bool on) {
    for (auto& [label, actions] : matrix) {
        if (label == module) {
            actions = on ? kActions : QStringList{};
            return;
        }
    }
}

// Order and additional actions make no difference; what counts is that every entry of kActions is
// present.
bool _allTicked(const QStringList& actions) {
    return std::all_of(kActions.begin(), kActions.end(), [&actions](const QString& a) { return actions.contains(a); });
}

QString _moduleKey(const QString& label) {
    for (const ModuleRow& row : moduleTable()) {
        if (row.label == label) {
            return row.word;
        }
    }
    return {};
}

// Ignores letter case when looking for the label. An action not in kActions comes back unchanged,
// so _permissionMap keeps it instead of losing it.
QString _titleAction(const QString& action) {
    const QString word = action.toLower();
    for (const QString& label : kActions) {
        if (word == label.toLower()) {
            return label;
        }
    }
    return action;
}

// Flattens the matrix into one entry per ticked action: Point of Sale with View and Create gives
// pos/view and pos/create. Rows with nothing ticked leave no trace, and rows whose label is not in
// the module table are skipped.
QList<EmployeePermission> _permissionPayload(const PermissionMatrix& matrix) {
    QList<EmployeePermission> out;
    for (const auto& [label, actions] : matrix) {
        const QString word = _moduleKey(label);
        if (word.isEmpty()) {
            continue;
        }
        for (const QString& action : actions) {
            out.append({word, action.toLower()});
        }
    }
    return out;
}

// Starts from the full set of rows so that modules without permissions still appear. Entries for
// unknown modules are dropped, so they will not be in a payload made from this matrix.
PermissionMatrix _permissionMap(const QList<EmployeePermission>& permissions) {
    PermissionMatrix matrix = _emptyMatrix();
    for (const EmployeePermission& p : permissions) {
        for (int i = 0; i < moduleTable().size(); ++i) {
            if (moduleTable()[i].word == p.module) {
                const QString action = _titleAction(p.action);
                // Checked after the label is settled, so "view" and "VIEW" count as one action
                // when kActions holds View.
                if (!matrix[i].second.contains(action)) {
                    matrix[i].second.append(action);
                }
                break;
            }
        }
    }
    return matrix;
}

QString _moduleLabel(const QString& word) {
    for (const ModuleRow& row : moduleTable()) {
        if (row.word == word) {
            return row.label;
        }
    }
    return {};
}

// Groups permissions for display, with rows in order of first appearance rather than table order,
// and modules without permissions left out. With View and Create in kActions, stock/view,
// pos/view, stock/create gives Stock [View, Create], then Point of Sale [View].
QList<QPair<QString, QStringList>> _permissionRows(const QList<EmployeePermission>& permissions) {
    QList<QPair<QString, QStringList>> rows;
    for (const EmployeePermission& p : permissions) {
        const QString module = _moduleLabel(p.module);
        QString action;
        for (const QString& label : kActions) {
            // Stricter than _titleAction: the stored action must be the lower-case form exactly,
            // and one that matches no label is dropped below.
            if (p.action == label.toLower()) {
                action = label;
            }
        }
        if (module.isEmpty() || action.isEmpty()) {
            continue;
        }
        auto it = std::find_if(rows.begin(), rows.end(), [&module](const auto& row) { return row.first == module; });
        if (it == rows.end()) {
            rows.append({module, {action}});
        } else if (!it->second.contains(action)) {
            it->second.append(action);
        }
    }
    return rows;
}

} // namespace employee_ui
