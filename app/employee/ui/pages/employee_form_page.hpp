#pragma once

// The employee form, in its two pages: `NewEmployeePage` records an employee,
// `EditEmployeePage` loads one by id and saves changes. Status, contact and
// job details, monthly salary, sign-in access with the module permission
// matrix, and notes.

#include "app/employee/api/employee_models.hpp"
#include "app/employee/ui/employee_roster.hpp"
#include "app/shared/widgets/record_pages.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class AccessToggle;
class PermissionMatrixView;
class QLineEdit;
class QPlainTextEdit;

namespace ui {
class ActionButton;
class SegmentedChoice;
} // namespace ui

class EmployeeFormPage : public RecordPage {
    Q_OBJECT
public:
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* roleField() const { return m_role; }
    QLineEdit* departmentField() const { return m_department; }
    QLineEdit* salaryField() const { return m_salary; }
    QPlainTextEdit* notesField() const { return m_notes; }
    ui::SegmentedChoice* statusChoice() const { return m_status; }
    AccessToggle* accessToggle() const { return m_access; }
    PermissionMatrixView* matrixView() const { return m_matrixView; }
    ui::ActionButton* saveButton() const { return m_save; }
    const employee_ui::PermissionMatrix& matrix() const { return m_matrix; }
    bool canLogin() const { return m_canLogin; }
    bool saving() const { return m_saving; }
    bool loading() const { return m_loading; }

    void setCanLogin(bool on);
    void togglePermission(const QString& module, const QString& action, bool on);
    void setModulePermissions(const QString& module, bool on);
    /// The body a save would send now (without its identity).
    EmployeeDraft draft() const;
    QCoro::Task<void> save();
    void cancel();

protected:
    EmployeeFormPage(PageContext context, bool edit, QWidget* parent);
    void load() override;
    void reload() override { load(); }
    void goBack() override { cancel(); }

private:
    QWidget* buildForm();
    QCoro::Task<void> loadEmployee();
    void applyEmployee(const EmployeeRecord& record);

    bool m_edit;
    bool m_loading;
    bool m_saving = false;
    bool m_canLogin = true;
    employee_ui::PermissionMatrix m_matrix;
    ui::WriteIdentity m_identity;
    /// The stored salary and its text as shown: untouched, it goes back exactly.
    std::optional<double> m_storedSalary;
    QString m_storedSalaryText;

    ui::SegmentedChoice* m_status;
    QLineEdit* m_name;
    QLineEdit* m_phone;
    QLineEdit* m_email;
    QLineEdit* m_address;
    QLineEdit* m_role;
    QLineEdit* m_department;
    QLineEdit* m_salary;
    QPlainTextEdit* m_notes;
    AccessToggle* m_access;
    PermissionMatrixView* m_matrixView;
    ui::ActionButton* m_cancel;
    ui::ActionButton* m_save;
};

class NewEmployeePage : public EmployeeFormPage {
    Q_OBJECT
public:
    explicit NewEmployeePage(PageContext context, QWidget* parent = nullptr);
};

class EditEmployeePage : public EmployeeFormPage {
    Q_OBJECT
public:
    /// The employee's id is the context's record id.
    explicit EditEmployeePage(PageContext context, QWidget* parent = nullptr);
};
