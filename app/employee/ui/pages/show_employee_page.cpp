/*
 * Fetches one employee and shows the record as a single card of sections. A load takes a number
 * from beginLoad(), clears the stored record, waits for the client, then hands the result to
 * buildContent() or shows a message instead. After the wait, both the success and the failure path
 * first check that the page still exists and that no newer load has replaced this one. The card is
 * built anew on each successful load, and its two buttons lead to cancel() and editEmployee().
 */
#include "app/employee/ui/pages/show_employee_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/employee/ui/employee_roster.hpp"
#include "app/employee/ui/pages/employee_form_page.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

using namespace employee_ui;

namespace {

const EmployeeApiClient kClient;

QWidget* item(const QString& label, const QString& value) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("detailItem"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = mutedLabel(label.toUpper(), 11);
    caption->setFont(AppTheme::font(11, QFont::Bold));
    column->addWidget(caption);
    auto* text = textLabel(value, 13, QFont::Medium);
    text->setWordWrap(true);
    column->addWidget(text);
    return box;
}

/// The details: two to a line from 560 px, else one.
class DetailsGrid : public QWidget {
public:
    // The grid layout makes the items its children when they are added. The first arrangement
    // matches the initial m_two, so the first resize moves items only if the width is below the
    // limit.
    explicit DetailsGrid(const QList<QWidget*>& items) : m_grid(new QGridLayout(this)), m_items(items) {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(16);
        m_grid->setVerticalSpacing(16);
        arrange(true);
    }
    bool twoColumns() const { return m_two; }

protected:
    // Measures the grid's own width, not the window's, and rearranges only when the limit is
    // crossed: 700 to 600 changes nothing, 600 to 559 switches to one column.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const bool two = width() >= ShowEmployeePage::kTwoColumnsFrom;
        if (two != m_two) {
            arrange(two);
        }
    }

private:
    // removeWidget() takes an item out of the layout without deleting or hiding it, so the same
    // widgets can be placed again. Item 3 goes to row 1, column 1 with two columns, and to row 3,
    // column 0 with one.
    void arrange(bool two) {
        m_two = two;
        for (QWidget* w : m_items) {
            m_grid->removeWidget(w);
        }
        for (int i = 0; i < m_items.size(); ++i) {
            m_grid->addWidget(m_items[i], two ? i / 2 : i, two ? i % 2 : 0);
        }
        // The layout remembers stretch factors, so the second column goes back to 0; otherwise it
        // could still claim a share of the width while empty.
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, two ? 1 : 0);
    }

    QGridLayout* m_grid;
    QList<QWidget*> m_items;
    bool m_two = true;
};

} // namespace

ShowEmployeePage::ShowEmployeePage(PageContext context, QWidget* parent)
    : RecordPage(std::move(context), QStringLiteral("Employee"), parent) {
    setObjectName(QStringLiteral("ShowEmployeePage"));
}

// Ends with the card and m_employee set, with a message and m_employee empty, or with no change at
// all when the page is gone or a newer load has taken over.
QCoro::Task<void> ShowEmployeePage::loadEmployee() {
    const quint64 generation = beginLoad();
    // Local copies live in the coroutine's frame, so they last through the wait even if the page
    // is destroyed.
    const PageContext ctx = context();
    const QString id = recordId();
    m_employee.reset();
    if (id.isEmpty() || !ctx.hasSession()) {
        m_loading = false;
        showMessage(QStringLiteral("Select an employee to view."));
        co_return;
    }
    m_loading = true;
    showLoading();
    QPointer<ShowEmployeePage> self(this);
    try {
        EmployeeRecord employee = co_await kClient.getEmployee(ctx.accessToken, ctx.businessId, id);
        // The pointer is null once the page has been deleted, and it must be tested first because
        // isCurrentLoad() is a member call. An outdated answer is dropped here without touching
        // the page.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        // Counts as not found only when both id and name are empty; a record with just one of them
        // is still shown.
        if (employee.id.isEmpty() && employee.fullName.isEmpty()) {
            showMessage(QStringLiteral("Employee not found."));
            co_return;
        }
        m_employee = employee;
        // 12 at the sides below 560, 16 below 900, else 24; 16 above and below.
        setFramedContent(buildContent(employee), [](int width) {
            const int side = ui::_horizontalPadding(width);
            return QMargins(side, 16, side, 16);
        });
    } catch (const std::exception& error) {
        // A request can also fail after the page has gone or moved on; an outdated error must not
        // replace newer content.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        showMessage(errorText(error));
    }
}

QWidget* ShowEmployeePage::buildContent(const EmployeeRecord& e) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("employeeCard"));
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Read once while the card is built: a window of 560 gives 24, one of 559 gives 12. The
    // padding then stays until the next build.
    const int side = window()->width() >= 560 ? 24 : 12;
    // setLayout() gives the box the layout and makes the widgets already in it children of the
    // box, which is why each block can be filled before it has a parent.
    const auto section = [&](QLayout* inner) {
        auto* box = new QWidget;
        inner->setContentsMargins(side, 24, side, 24);
        box->setLayout(inner);
        return box;
    };

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ui::IconTile(AppIcons::person, 42), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(e.fullName, 14, QFont::DemiBold));
    titles->addWidget(mutedLabel(e.role + QStringLiteral(" - ") + e.department, 12));
    titles->addWidget(mutedLabel(QStringLiteral("Employee ") + e.displayId(), 12));
    header->addLayout(titles, 1);
    auto* pill = new ui::Badge(e.status, _pillRole(e.status));
    pill->setObjectName(QStringLiteral("statusPill"));
    header->addWidget(pill, 0, Qt::AlignTop);
    column->addWidget(section(header));
    column->addWidget(ui::sectionDivider());

    // Key figures.
    auto* figures = new QVBoxLayout;
    figures->addWidget(new ui::MetricGrid(
        {
            {QStringLiteral("Joined"), _dateText(e.createdAt)},
            {QStringLiteral("Role"), e.role},
            {QStringLiteral("Department"), e.department},
            {QStringLiteral("Monthly Salary"), CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + ui::_fmt(e.salary)},
            {QStringLiteral("Login"), e.canLogin ? QStringLiteral("Enabled") : QStringLiteral("Off")},
        },
        kFiguresRowFrom));
    column->addWidget(section(figures));
    column->addWidget(ui::sectionDivider());

    // Details.
    auto* details = new QVBoxLayout;
    details->setSpacing(16);
    details->addWidget(ui::sectionTitle(QStringLiteral("Employee Details")));
    // Puts a hyphen in place of a blank email, address or note; phone and status go in as they
    // are.
    const auto dash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    details->addWidget(new DetailsGrid({
        item(QStringLiteral("Phone"), e.phone),
        item(QStringLiteral("Email"), dash(e.email)),
        item(QStringLiteral("Address"), dash(e.address)),
        item(QStringLiteral("Status"), e.status),
        item(QStringLiteral("Login Access"), e.canLogin ? QStringLiteral("Enabled") : QStringLiteral("Disabled")),
        item(QStringLiteral("Notes"), dash(e.notes)),
    }));
    column->addWidget(section(details));
    column->addWidget(ui::sectionDivider());

    // Permissions.
    auto* permissions = new QVBoxLayout;
    permissions->setSpacing(12);
    permissions->addWidget(ui::sectionTitle(QStringLiteral("Module Permissions")));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("permissionBox"));
    setBorderRole(box, ColorRole::border);
    // The selector names this one frame, so frames nested inside do not inherit the radius. It
    // must match the object name set above.
    box->setStyleSheet(QStringLiteral("QFrame#permissionBox { border-radius: 6px; }"));
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    const auto rows = _permissionRows(e.permissions);
    if (rows.isEmpty()) {
        auto* none = mutedLabel(QStringLiteral("No module permissions assigned."), 13);
        none->setContentsMargins(16, 14, 16, 14);
        lines->addWidget(none);
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            lines->addWidget(ui::sectionDivider());
        }
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("permissionLine"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(16, 10, 16, 10);
        row->addWidget(textLabel(rows[i].first, 13, QFont::DemiBold));
        row->addStretch(1);
        for (const QString& action : rows[i].second) {
            row->addSpacing(4);
            row->addWidget(new ui::Badge(action));
        }
        lines->addWidget(line);
    }
    permissions->addWidget(box);
    column->addWidget(section(permissions));
    column->addWidget(ui::sectionDivider());

    // Activity and actions.
    auto* activity = new QVBoxLayout;
    activity->setSpacing(12);
    activity->addWidget(ui::sectionTitle(QStringLiteral("Activity Log")));
    auto* empty = mutedLabel(QStringLiteral("No activity recorded for this employee."), 13);
    empty->setObjectName(QStringLiteral("activityEmpty"));
    activity->addWidget(empty);
    auto* cancelButton = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* edit = new ui::ActionButton(QStringLiteral("Edit Employee"), ui::ButtonKind::primary);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(cancelButton, &QPushButton::clicked, this, &ShowEmployeePage::cancel);
    connect(edit, &QPushButton::clicked, this, &ShowEmployeePage::editEmployee);
    activity->addSpacing(12);
    activity->addWidget(new ui::ButtonRow(cancelButton, edit, kTwoColumnsFrom));
    column->addWidget(section(activity));
    return card;
}

// Reached from the Cancel button and from goBack(), so both leave the page the same way.
void ShowEmployeePage::cancel() {
    ui::_cancel(context().onBack, this);
}

// A host that set onEdit handles the step itself and nothing is pushed here. Otherwise the page
// opens the edit form with a new context that carries over the token, business id and record id,
// but not the callbacks.
void ShowEmployeePage::editEmployee() {
    if (context().onEdit) {
        context().onEdit(QString());
        return;
    }
    PageContext ctx;
    ctx.kind = PageKind::EditEmployeePage;
    ctx.accessToken = context().accessToken;
    ctx.businessId = context().businessId;
    ctx.recordId = context().recordId;
    ctx.standalone = true;
    pushRoute(this, new EditEmployeePage(ctx));
}
