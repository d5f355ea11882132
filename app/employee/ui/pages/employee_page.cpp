#include "app/employee/ui/pages/employee_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/finance/ui/shared_bridge.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/record_table.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/tint_badge.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>

using namespace employee_ui;

namespace {

constexpr char16_t kSearch = 0xe8b6;
constexpr char16_t kAdd = 0xe145;
constexpr char16_t kView = 0xe8f4;
constexpr char16_t kEdit = 0xe3c9;

const EmployeeApiClient kClient;

TintBadge* statusBadge(const QString& status) {
    const QColor colour = _listStatusColor(status);
    return new TintBadge(status, colour, nullptr, 0.1, AppTheme::isDark() ? QColor(0x11, 0x11, 0x11) : QColor());
}

QWidget* inRow(QWidget* badge) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(badge);
    row->addStretch(1);
    return cell;
}

} // namespace

EmployeePage::EmployeePage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent),
      m_cards(new SummaryCards),
      m_toolbar(new QWidget),
      m_toolbarGrid(new QGridLayout(m_toolbar)),
      m_status(new QComboBox),
      m_department(new QComboBox),
      m_search(new QLineEdit),
      m_export(new bridge::ExportButton),
      m_add(new ActionButton(QStringLiteral("Add"), ActionButton::Kind::primary)),
      m_footer(new TableFooter) {
    setObjectName(QStringLiteral("EmployeePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_cards);
    column->addSpacing(24);
    auto* card = borderedCard();
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    inside->addWidget(m_toolbar);
    inside->addWidget(dividerLine());
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    inside->addLayout(m_bodyLayout);
    inside->addWidget(dividerLine());
    inside->addWidget(m_footer);
    column->addWidget(card);
    column->addStretch(1);

    m_status->addItems(kStatusFilters);
    m_status->setFixedSize(156, 40);
    m_department->addItems(_departmentChoices({}));
    m_department->setFixedHeight(40);
    m_department->setMinimumWidth(170);
    m_search->setPlaceholderText(QStringLiteral("Search employees..."));
    m_search->setFixedHeight(40);
    m_search->addAction(AppFonts::icon(kSearch, 18, AppTheme::colors().textMuted), QLineEdit::LeadingPosition);
    m_export->setFixedHeight(40);
    m_add->setFixedHeight(40);
    m_add->setIcon(AppFonts::icon(kAdd, 18, AppTheme::colors().background));
    m_toolbarGrid->setContentsMargins(16, 16, 16, 16);
    m_toolbarGrid->setSpacing(12);
    arrangeToolbar();

    connect(m_status, &QComboBox::textActivated, this, &EmployeePage::setStatusFilter);
    connect(m_department, &QComboBox::textActivated, this, &EmployeePage::setDepartmentFilter);
    connect(m_search, &QLineEdit::textChanged, this, &EmployeePage::setSearch);
    connect(m_export, &bridge::ExportButton::exportChosen, this, [this](const QString& format) { exportRows(format); });
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (this->context().onCreate) {
            this->context().onCreate();
        }
    });
    connect(m_footer, &TableFooter::previous, this, &EmployeePage::previousPage);
    connect(m_footer, &TableFooter::next, this, &EmployeePage::nextPage);
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, &EmployeePage::render);
    render();
}

void EmployeePage::load() {
    loadEmployees();
}

QCoro::Task<void> EmployeePage::loadEmployees() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_employees.clear();
        m_departments.clear();
        m_error = QStringLiteral("Sign in and select a business to view employees.");
        m_loading = false;
        render();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    render();
    QPointer<EmployeePage> self(this);
    try {
        QList<EmployeeRecord> employees = co_await kClient.listEmployees(ctx.accessToken, ctx.businessId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        QStringList departments = co_await kClient.listDepartments(ctx.accessToken, ctx.businessId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_employees = std::move(employees);
        m_departments = std::move(departments);
        m_loading = false;
        render();
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        m_error = ::errorText(error);
        render();
    }
}

void EmployeePage::setStatusFilter(const QString& value) {
    m_filters.status = value.isEmpty() ? kAllStatus : value;
    m_page = 1;
    render();
}

void EmployeePage::setDepartmentFilter(const QString& value) {
    m_filters.department = value.isEmpty() ? kAllDepartments : value;
    m_page = 1;
    render();
}

void EmployeePage::setSearch(const QString& text) {
    if (m_search->text() != text) {
        m_search->setText(text);
        return;
    }
    m_filters.search = text;
    m_page = 1;
    render();
}

void EmployeePage::nextPage() {
    ++m_page;
    render();
}

void EmployeePage::previousPage() {
    --m_page;
    render();
}

void EmployeePage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    const bool wide = m_toolbar->width() >= kToolbarRowFrom;
    if (wide != m_wideToolbar) {
        m_wideToolbar = wide;
        arrangeToolbar();
    }
    if ((window()->width() >= kTableFrom) != m_showsTable) {
        render();
    }
}

void EmployeePage::arrangeToolbar() {
    for (QWidget* w : {static_cast<QWidget*>(m_status), static_cast<QWidget*>(m_department),
                       static_cast<QWidget*>(m_search), static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_add)}) {
        m_toolbarGrid->removeWidget(w);
    }
    for (int i = 0; i < 5; ++i) {
        m_toolbarGrid->setColumnStretch(i, 0);
    }
    if (m_wideToolbar) {
        m_toolbarGrid->addWidget(m_status, 0, 0);
        m_toolbarGrid->addWidget(m_department, 0, 1);
        m_toolbarGrid->addWidget(m_search, 0, 2);
        m_toolbarGrid->addWidget(m_export, 0, 3);
        m_toolbarGrid->addWidget(m_add, 0, 4);
        m_toolbarGrid->setColumnStretch(2, 1);
    } else {
        m_toolbarGrid->addWidget(m_status, 0, 0);
        m_toolbarGrid->addWidget(m_department, 0, 1);
        m_toolbarGrid->addWidget(m_search, 1, 0, 1, 2);
        m_toolbarGrid->addWidget(m_export, 2, 0);
        m_toolbarGrid->addWidget(m_add, 2, 1);
        m_toolbarGrid->setColumnStretch(0, 1);
        m_toolbarGrid->setColumnStretch(1, 1);
    }
}

void EmployeePage::render() {
    m_cards->setCards(_summaryCards(m_employees));
    const QStringList choices = _departmentChoices(m_departments);
    if (choices != QStringList([this] {
            QStringList items;
            for (int i = 0; i < m_department->count(); ++i) {
                items.append(m_department->itemText(i));
            }
            return items;
        }())) {
        m_department->clear();
        m_department->addItems(choices);
    }
    m_department->setCurrentText(m_filters.department);

    const QList<EmployeeRecord> filtered = _filteredEmployees(m_employees, m_filters);
    const bridge::PageWindow window = bridge::pageWindow(static_cast<int>(filtered.size()), m_page, kRowsPerPage);
    m_page = window.page;
    const QList<EmployeeRecord> shown = filtered.mid(window.from, window.to - window.from);

    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_showsTable = this->window()->width() >= kTableFrom;
    if (m_loading) {
        m_body = centredSpinner();
    } else if (m_error) {
        m_body = centredMessage(*m_error);
    } else if (shown.isEmpty()) {
        m_body = centredMessage(QStringLiteral("No employees found."));
    } else {
        m_body = m_showsTable ? buildTable(shown) : buildList(shown);
    }
    m_bodyLayout->addWidget(m_body);
    m_footer->setState(_footerText(static_cast<int>(filtered.size()), window.page), window.page, window.pages);
}

QList<RowAction> EmployeePage::rowActions(const QString& id) {
    return {
        {QStringLiteral("View"), kView, false, [this, id] { context().onView ? context().onView(id) : void(); }},
        {QStringLiteral("Edit"), kEdit, false, [this, id] { context().onEdit ? context().onEdit(id) : void(); }},
        {QStringLiteral("Delete"), AppIcons::deleteOutline, true, [this, id] { confirmDelete(id); }},
    };
}

QWidget* EmployeePage::buildTable(const QList<EmployeeRecord>& rows) {
    auto* table = new RecordTable({{QStringLiteral("ID"), 1.4, true},
                                   {QStringLiteral("Name"), 2.0},
                                   {QStringLiteral("Role"), 1.5},
                                   {QStringLiteral("Department"), 1.3},
                                   {QStringLiteral("Phone"), 1.4},
                                   {QStringLiteral("Email"), 2.2},
                                   {QStringLiteral("Status"), 1.2},
                                   {QStringLiteral("Joined"), 1.3, true},
                                   {QString(), 0}});
    for (const EmployeeRecord& e : rows) {
        auto* id = new QWidget;
        auto* idRow = new QHBoxLayout(id);
        idRow->setContentsMargins(0, 0, 0, 0);
        idRow->setSpacing(8);
        idRow->addWidget(glyphTile(AppIcons::person, 30));
        idRow->addWidget(textCell(e.displayId()), 1);
        auto* name = textCell(e.fullName);
        name->setFont(AppTheme::font(12, QFont::Medium));
        const QColor muted = AppTheme::colors().textMuted;
        table->addRow({id, name, textCell(e.role), inRow(new TintBadge(e.department, muted)), textCell(e.phone),
                       textCell(e.email), inRow(statusBadge(e.status)), textCell(_dateText(e.createdAt)),
                       actionsButton(rowActions(e.id))});
    }
    return table;
}

QWidget* EmployeePage::buildList(const QList<EmployeeRecord>& rows) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool first = true;
    for (const EmployeeRecord& e : rows) {
        if (!first) {
            column->addWidget(dividerLine());
        }
        first = false;
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("employeeEntry"));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(12);
        row->addWidget(glyphTile(AppIcons::person, 40), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(textLabel(e.fullName, 13, QFont::Bold));
        texts->addWidget(mutedLabel(e.displayId() + QStringLiteral(" - ") + e.role, 12));
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        badges->addWidget(statusBadge(e.status));
        badges->addWidget(new TintBadge(e.department, AppTheme::colors().textMuted));
        badges->addStretch(1);
        texts->addLayout(badges);
        row->addLayout(texts, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        auto* phone = textLabel(e.phone, 13, QFont::Bold);
        phone->setAlignment(Qt::AlignRight);
        right->addWidget(phone);
        auto* joined = mutedLabel(_dateText(e.createdAt), 11);
        joined->setAlignment(Qt::AlignRight);
        right->addWidget(joined);
        row->addLayout(right);
        row->addWidget(actionsButton(rowActions(e.id)), 0, Qt::AlignTop);
        column->addWidget(entry);
    }
    return list;
}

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
    co_await loadEmployees();
    if (self) {
        showTopToast(this, QStringLiteral("Employee deleted successfully"));
    }
}

QCoro::Task<void> EmployeePage::exportRows(QString format) {
    const QList<ReportRow> rows = _exportRows(_filteredEmployees(m_employees, m_filters));
    const ReportFilters filters = _exportFilters(m_filters);
    if (format == QLatin1String("pdf")) {
        co_await ExportHelper::runPdfExport(this, context().accessToken, context().businessId, filters, rows,
                                            _exportColumns(), QStringLiteral("Employees_Report"),
                                            QStringLiteral("Employee Report"));
    } else if (format == QLatin1String("excel")) {
        co_await ExportHelper::runExcelExport(this, filters, rows, _exportColumns(), QStringLiteral("Employees_Report"));
    }
}
