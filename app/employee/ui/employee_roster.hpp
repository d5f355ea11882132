#pragma once

// The rules of the employee screens that hold no widgets: the list's filters,
// figures and export rows, the date text, the status colours of the list and
// of the details page, and the permission matrix with its payload and
// read-back.

#include "app/employee/api/employee_models.hpp"
#include "app/shared/utils/report_column.hpp"
#include "app/shared/widgets/summary_cards.hpp"

#include <QList>
#include <QPair>
#include <QStringList>

#include <optional>

namespace employee_ui {

inline const QString kAllStatus = QStringLiteral("All Status");
inline const QString kAllDepartments = QStringLiteral("All Departments");
inline const QStringList kStatusFilters{kAllStatus, "Active", "On Leave", "Inactive", "Probation"};
inline const QStringList kFormStatuses{"Active", "Probation", "Inactive"};
inline const QStringList kRoleSuggestions{"Cashier",         "Store Manager", "Inventory Clerk", "Accountant",
                                          "Sales Associate", "Supervisor",    "Admin"};
inline const QStringList kDepartmentSuggestions{"Sales", "Stock", "Finance", "Operations", "Admin"};
inline const QStringList kActions{"View", "Create", "Edit", "Delete"};

struct ListFilters {
    QString search;
    QString status = kAllStatus;
    QString department = kAllDepartments;
};

/// Search (not trimmed, any case) in the shown id, name, role, phone and
/// e-mail; status and department exact.
QList<EmployeeRecord> _filteredEmployees(const QList<EmployeeRecord>& employees, const ListFilters& filters);
/// "All Departments", then every non-empty name once, in the order met.
QStringList _departmentChoices(const QStringList& departments);
/// TOTAL EMPLOYEES, ACTIVE, ON LEAVE and PROBATION over every loaded employee.
QList<SummaryCardData> _summaryCards(const QList<EmployeeRecord>& employees);
/// "Showing a-b of n employees", or "No employees found".
QString _footerText(int count, int page);

/// "5 Jan, 2026" of the time as held (a zoned time is held in UTC), "-" without one.
QString _dateText(const std::optional<QDateTime>& time);

/// The list's status badge colour.
ColorRole _listStatusRole(const QString& status);
/// The details page's status pill colour.
ColorRole _pillRole(const QString& status);

QList<ReportColumn> _exportColumns();
QList<ReportRow> _exportRows(const QList<EmployeeRecord>& employees);
/// "Status" and "Department", in that order.
ReportFilters _exportFilters(const ListFilters& filters);

// The permission matrix.

/// The ten modules: screen label and module word.
struct ModuleRow {
    QString label;
    QString word;
};
const QList<ModuleRow>& moduleTable();

/// Module label to its set of action labels (insertion order kept); always
/// the ten labels, in module-table order.
using PermissionMatrix = QList<QPair<QString, QStringList>>;

/// The matrix of a new employee.
PermissionMatrix _defaultMatrix();
/// The ten modules with empty sets.
PermissionMatrix _emptyMatrix();
/// The module's set (empty for an unknown label).
QStringList _actionsOf(const PermissionMatrix& matrix, const QString& module);
/// One cell on or off; an added action goes to the end of the set.
void _togglePermission(PermissionMatrix& matrix, const QString& module, const QString& action, bool on);
/// The whole row: View, Create, Edit, Delete, or nothing.
void _setModulePermissions(PermissionMatrix& matrix, const QString& module, bool on);
/// All four actions are in the set (other words do not count).
bool _allTicked(const QStringList& actions);
/// The module word of a label; empty outside the table.
QString _moduleKey(const QString& label);
/// "View", "Create", "Edit" or "Delete" for those words in any case; any other word as stored.
QString _titleAction(const QString& action);
/// The permissions to send: per module in matrix order, per action in set order, lower-cased.
QList<EmployeePermission> _permissionPayload(const PermissionMatrix& matrix);
/// The matrix of stored permissions: exact module words only; repeats once.
PermissionMatrix _permissionMap(const QList<EmployeePermission>& permissions);

/// The screen label of a module word (exact), else empty.
QString _moduleLabel(const QString& word);
/// The details page's rows: modules in order of first appearance with their
/// known actions (exact lower-case words), without repeats.
QList<QPair<QString, QStringList>> _permissionRows(const QList<EmployeePermission>& permissions);

} // namespace employee_ui
