/*
 * Runs the employee form for a new employee and for one being edited; the flag given to the
 * constructor picks the titles, the starting matrix and the request that is sent. A stored record
 * goes through loadEmployee() and applyEmployee() into the fields, and comes back out through
 * draft() and save(). Login access and permissions live in m_canLogin and m_matrix: the two views
 * report clicks, and the page changes its state and writes it back to them. Loading and saving are
 * coroutines that may resume after the page is gone, so they test a guarded pointer before
 * touching it again.
 */
#include "app/employee/ui/pages/employee_form_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/employee/ui/widgets/permission_matrix.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>

using namespace employee_ui;

namespace {

const EmployeeApiClient kClient;

} // namespace

// An edit page starts as loading with an empty matrix, so the defaults meant for a new employee
// never pass for stored permissions. The widgets are made here because buildForm() only arranges
// and connects them.
EmployeeFormPage::EmployeeFormPage(PageContext context, bool edit, QWidget* parent)
    : RecordPage(std::move(context), edit ? QStringLiteral("Edit Employee") : QStringLiteral("New Employee"), parent),
      m_edit(edit),
      m_loading(edit),
      m_matrix(edit ? _emptyMatrix() : _defaultMatrix()),
      m_status(new ui::SegmentedChoice(QStringLiteral("Status"), kFormStatuses, QStringLiteral("Active"))),
      m_name(ui::inputField(QStringLiteral("Employee name"))),
      m_phone(ui::inputField(QStringLiteral("Phone number"))),
      m_email(ui::inputField(QStringLiteral("Email address"))),
      m_address(ui::inputField(QStringLiteral("Address"))),
      m_role(suggestionField(QStringLiteral("Role / job title"), kRoleSuggestions)),
      m_department(suggestionField(QStringLiteral("Department"), kDepartmentSuggestions)),
      m_salary(ui::moneyField(QStringLiteral("Monthly salary"))),
      m_notes(ui::notesEditor(QStringLiteral("Internal notes, shift notes, or employment notes..."))),
      m_access(new AccessToggle),
      m_matrixView(new PermissionMatrixView),
      m_cancel(new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary)),
      m_save(new ui::ActionButton(edit ? QStringLiteral("Save Changes") : QStringLiteral("Save Employee"),
                                  ui::ButtonKind::primary)) {
    setObjectName(edit ? QStringLiteral("EditEmployeePage") : QStringLiteral("NewEmployeePage"));
    setContent(buildForm());
    // The views do not read the page's fields, so the starting state is pushed into them: login
    // on, and the default or empty matrix.
    m_access->setValue(m_canLogin);
    m_matrixView->setMatrix(m_matrix);
    // Until the record arrives the blank form stays covered; showContent() in loadEmployee()
    // brings it back.
    if (edit) {
        showLoading();
    }
}

QWidget* EmployeeFormPage::buildForm() {
    auto* card = new ui::FormCard;
    card->setObjectName(QStringLiteral("employeeForm"));
    // Typing is limited to digits, plus, white space and hyphens: "+1 555-01" goes in, a bracket
    // does not. The pattern also matches an empty text, so save() has to test for that itself.
    m_phone->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(R"([0-9+\s-]*)")), m_phone));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    card->addSection(QStringLiteral("Employee Record"))->addWidget(m_status);
    card->addDivider();
    ui::FormSection* details = card->addSection(QStringLiteral("Employee Details"));
    details->addWidget(m_name);
    details->addWidget(new ui::FieldPair(m_phone, m_email));
    details->addWidget(m_address);
    details->addWidget(new ui::FieldPair(m_role, m_department));
    details->addWidget(m_salary);
    card->addDivider();
    ui::FormSection* access = card->addSection(QStringLiteral("Module Permissions"));
    access->addWidget(m_access);
    access->addWidget(m_matrixView);
    card->addDivider();
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    ui::FormSection* notes = card->addSection(QStringLiteral("Additional Notes"));
    notes->addWidget(m_notes);
    notes->addSpacing(8);
    notes->addWidget(new ui::ButtonRow(m_cancel, m_save));

    connect(m_access, &AccessToggle::changed, this, &EmployeeFormPage::setCanLogin);
    connect(m_matrixView, &PermissionMatrixView::toggled, this, &EmployeeFormPage::togglePermission);
    connect(m_matrixView, &PermissionMatrixView::moduleSet, this, &EmployeeFormPage::setModulePermissions);
    connect(m_cancel, &QPushButton::clicked, this, &EmployeeFormPage::cancel);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without being awaited.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    opaqueScrollArea(card->scrollArea());
    return card->scrollArea();
}

void EmployeeFormPage::setCanLogin(bool on) {
    m_canLogin = on;
    m_access->setValue(on);
}

// The matrix changes first and the view is then redrawn from it, so what is shown and what draft()
// sends come from the same data. The order of ticking matters: adding Create to View, Edit gives
// View, Edit, Create, and the payload follows that order.
void EmployeeFormPage::togglePermission(const QString& module, const QString& action, bool on) {
    _togglePermission(m_matrix, module, action, on);
    m_matrixView->setMatrix(m_matrix);
}

// The row's earlier ticks are not remembered: a module with only View, switched on and then off,
// ends with nothing.
void EmployeeFormPage::setModulePermissions(const QString& module, bool on) {
    _setModulePermissions(m_matrix, module, on);
    m_matrixView->setMatrix(m_matrix);
}

// A new employee has nothing to fetch, so reload() does nothing on that page either.
void EmployeeFormPage::load() {
    if (m_edit) {
        loadEmployee();
    }
}

QCoro::Task<void> EmployeeFormPage::loadEmployee() {
    // Each load has its number: a late answer of an earlier one never fills
    // the form of the current parameters.
    const quint64 generation = beginLoad();
    // Copied before the wait, so the whole request uses one token, business and record id even if
    // the page's context changes meanwhile.
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    // This path never reaches the request, so it must end the loading state set by the constructor
    // itself.
    if (id.isEmpty() || !ctx.hasSession()) {
        m_loading = false;
        showMessage(QStringLiteral("Select an employee to edit."));
        co_return;
    }
    m_loading = true;
    showLoading();
    QPointer<EmployeeFormPage> self(this);
    try {
        const EmployeeRecord record = co_await kClient.getEmployee(ctx.accessToken, ctx.businessId, id);
        // The pointer is tested first because isCurrentLoad() is a call on the page. An outdated
        // load also leaves m_loading alone: the newer load still owns it.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        applyEmployee(record);
        m_loading = false;
        showContent();
    } catch (const std::exception& error) {
        // A late failure is dropped like a late answer, or its message would cover the form of a
        // newer load.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        showMessage(errorText(error));
    }
}

void EmployeeFormPage::applyEmployee(const EmployeeRecord& record) {
    m_name->setText(record.fullName);
    m_phone->setText(record.phone);
    m_email->setText(record.email);
    m_address->setText(record.address);
    m_role->setText(record.role);
    m_department->setText(record.department);
    m_notes->setPlainText(record.notes);
    m_salary->setText(ui::_fmt(record.salary));
    m_storedSalary = record.salary;
    // Read back from the field instead of reusing the formatted string, so draft() compares with
    // exactly what the field holds.
    m_storedSalaryText = m_salary->text();
    // An employee stored without a status is shown as Active, and the next save sends the status
    // that the control then holds.
    m_status->setValue(record.status.isEmpty() ? QStringLiteral("Active") : record.status);
    setCanLogin(record.canLogin);
    m_matrix = _permissionMap(record.permissions);
    m_matrixView->setMatrix(m_matrix);
}

EmployeeDraft EmployeeFormPage::draft() const {
    EmployeeDraft d;
    d.fullName = m_name->text().trimmed();
    d.phone = m_phone->text().trimmed();
    d.email = m_email->text().trimmed();
    d.address = m_address->text().trimmed();
    d.role = m_role->text().trimmed();
    d.department = m_department->text().trimmed();
    // Formatting may drop digits, so an unchanged text sends the stored number: 2500.555 goes back
    // as 2500.555 however it was shown. Once the text differs it is parsed, and a new employee has
    // no stored salary, so there it is parsed each time.
    d.salary = m_storedSalary && m_salary->text() == m_storedSalaryText ? *m_storedSalary
                                                                        : ui::_readMoney(m_salary->text());
    d.notes = m_notes->toPlainText().trimmed();
    d.status = m_status->value();
    d.canLogin = m_canLogin;
    d.permissions = _permissionPayload(m_matrix);
    return d;
}

// The checks run in the order of the code and stop at the first refusal, so one toast appears at a
// time. They come before m_saving is set, which lets them return without restoring the buttons.
QCoro::Task<void> EmployeeFormPage::save() {
    // Stops a second save while the first waits for its answer; there is no wait between this test
    // and setting the flag.
    if (m_saving) {
        co_return;
    }
    const auto refuse = [this](const QString& text) { showTopToast(this, text, ToastType::error); };
    if (m_name->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("Employee name is required."));
        co_return;
    }
    if (m_phone->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("Phone number is required."));
        co_return;
    }
    if (m_role->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("Role or job title is required."));
        co_return;
    }
    // Email is optional for an employee who cannot sign in.
    if (m_canLogin && m_email->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("Email is required when login is enabled."));
        co_return;
    }
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    if (!ctx.hasSession() || (m_edit && id.isEmpty())) {
        refuse(m_edit ? QStringLiteral("Select an employee to edit.")
                      : QStringLiteral("Sign in and select a business first."));
        co_return;
    }
    m_saving = true;
    m_save->setBusy(true);
    m_cancel->setEnabled(false);
    EmployeeDraft request = draft();
    // The body is serialised before the id is put in, so the identity is asked for by the entries
    // alone and a retry with unchanged entries presents the same content.
    request.requestId = m_identity.requestIdFor(request.toJson().toJson());
    QPointer<EmployeeFormPage> self(this);
    // Carries the error text out of the handler, so success and failure share the lines that make
    // the form usable again.
    std::optional<QString> failure;
    try {
        if (m_edit) {
            co_await kClient.updateEmployee(ctx.accessToken, ctx.businessId, request, id);
        } else {
            co_await kClient.createEmployee(ctx.accessToken, ctx.businessId, request);
        }
        if (!self) {
            co_return;
        }
        m_identity.succeeded();
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_identity.failed(error);
        failure = errorText(error);
    }
    m_saving = false;
    m_save->setBusy(false);
    m_cancel->setEnabled(true);
    if (failure) {
        refuse(*failure);
        co_return;
    }
    showTopToast(this, m_edit ? QStringLiteral("Employee updated successfully.")
                              : QStringLiteral("Employee saved successfully."));
    // The leaving helper is given onSaved here in place of onCancel, taken from the context as it
    // is now and not from the copy made before the request. Nothing on the page is touched after
    // it.
    ui::_cancel(context().onSaved, this);
}

// The Cancel button and the base page's goBack() both end here, so the two ways out run the same
// callback.
void EmployeeFormPage::cancel() {
    ui::_cancel(context().onCancel, this);
}

NewEmployeePage::NewEmployeePage(PageContext context, QWidget* parent)
    : EmployeeFormPage(std::move(context), false, parent) {}

EditEmployeePage::EditEmployeePage(PageContext context, QWidget* parent)
    : EmployeeFormPage(std::move(context), true, parent) {}
