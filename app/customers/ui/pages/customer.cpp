/*
 * Shows a business's customers as a searchable, filtered and paged list, with export and delete.
 * reload() fetches customers and sources into m_customers and m_sources, and redraw() rebuilds
 * cards, dropdowns, rows and footer from those lists, m_state and m_sourceFilter. The search and
 * filter handlers change that state first and then call redraw(), without asking the server again.
 * Exports use the same filteredCustomers() as the screen, so both hold the same matches. Server
 * calls are coroutines that can outlive the page, so code after a wait checks that the page still
 * exists, and a load also checks that it is still the current one.
 */
#include "app/customers/ui/pages/customer.hpp"

#include "app/customers/ui/widgets/customer_badges.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/list_frame.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The first entry must equal ui::kAllStatus, which filteredCustomers() reads as no status filter;
// any other text would be compared with each customer's status.
const QStringList kStatuses{QStringLiteral("All Status"), QStringLiteral("Active"), QStringLiteral("Inactive"),
                            QStringLiteral("VIP"), QStringLiteral("Blocked")};

// The label has stretch 1 and takes the width the icon leaves. The Ignored horizontal policy keeps
// a long ID from widening the cell through its size hint.
QWidget* idCell(const CustomerRecord& c) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ui::IconTile(PageIcons::person, 22));
    auto* text = new ui::ElidedLabel(c.displayId(), {.medium = true});
    text->setObjectName(QStringLiteral("cellText"));
    row->addWidget(text, 1);
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

} // namespace

// The final redraw() writes to both dropdowns, the cards and the footer, so it has to come after
// the toolbar widgets are created.
CustomerPage::CustomerPage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent), m_frame(new ui::ListFrame(QStringLiteral("customers"), this)) {
    setObjectName(QStringLiteral("customerPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    // Starts with a single choice because no sources are loaded yet; redraw() later adds those in
    // m_sources.
    m_sourceDropdown = new ui::FilterDropdown({QStringLiteral("All Sources")}, m_sourceFilter);
    m_statusFilter = new ui::FilterDropdown(kStatuses, m_state.statusFilter);
    m_search = ui::ListFrame::searchField(QStringLiteral("Search customers..."));
    m_export = new ui::ExportButton;
    m_add = ui::addButton();
    m_frame->setToolbar({m_sourceDropdown, m_statusFilter}, m_search, m_export, m_add);
    // The column order here fixes the order of the nine cells in fillTable(); the last column,
    // without a heading, holds the row's action button.
    m_frame->setTable(new ui::FlexTable({{QStringLiteral("ID"), 1.4, true, true},
                                         {QStringLiteral("Name"), 2.0},
                                         {QStringLiteral("Phone"), 1.4, false, true},
                                         {QStringLiteral("Email"), 2.2},
                                         {QStringLiteral("Source"), 1.2},
                                         {QStringLiteral("Spend"), 1.5, true, true},
                                         {QStringLiteral("Last Purchase"), 1.4, false, true},
                                         {QStringLiteral("Status"), 1.1},
                                         {QString(), 0}}));

    // The source filter lives in the page and not in m_state, so this handler must go back to page
    // 1 itself. Otherwise a user on page 4 would see the new matches from there, as far as the
    // clamp in redraw() allows. An empty value is stored as "All Sources", the text that means no
    // filter.
    connect(m_sourceDropdown, &ui::FilterDropdown::chosen, this, [this](const QString& value) {
        m_sourceFilter = value.isEmpty() ? QStringLiteral("All Sources") : value;
        m_state.page = 1;
        redraw();
    });
    connect(m_statusFilter, &ui::FilterDropdown::chosen, this, [this](const QString& value) {
        m_state.setStatusFilter(value);
        redraw();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.setSearch(text);
        redraw();
    });
    connect(m_export, &ui::ExportButton::excelRequested, this, &CustomerPage::exportExcel);
    connect(m_export, &ui::ExportButton::pdfRequested, this, &CustomerPage::exportPdf);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // `this->` is needed because a plain `context` would name the constructor's parameter,
        // which was moved into the base class and is not captured here.
        if (this->context().onCreate) {
            this->context().onCreate();
        }
    });
    m_frame->followPaging(this, m_state, [this] { redraw(); });
    redraw();
}

SummaryCards* CustomerPage::cards() const {
    return m_frame->cards();
}

ui::TableFooter* CustomerPage::footer() const {
    return m_frame->footer();
}

ui::FlexTable* CustomerPage::table() const {
    return m_frame->table();
}

ui::CenteredMessage* CustomerPage::message() const {
    return m_frame->message();
}

QWidget* CustomerPage::cardList() const {
    return m_frame->cardList();
}

// Starts the coroutine from a plain function that cannot wait for it. The continuation can be
// empty because reload() updates the page and emits loaded() itself.
void CustomerPage::load() {
    QCoro::connect(reload(), this, [] {});
}

// Redraws at once so that cards and rows stop showing the dropped data. The search text and
// filters are not reset here.
void CustomerPage::forgetLoaded() {
    m_customers.clear();
    m_sources.clear();
    redraw();
}

// Ends by redrawing and emitting loaded(), except when the page is gone or a newer load has begun;
// then it returns silently and leaves both to the newer load. Standard exceptions from the
// requests become error text in m_state and do not reach the caller.
QCoro::Task<void> CustomerPage::reload() {
    const quint64 generation = beginLoad();
    // A copy, so that both requests use the same token and business even if the page's context
    // changes during a wait.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        // An earlier load that has been overtaken returns without touching m_state, so its loading
        // flag must be cleared here or it could stay set.
        m_state.loading = false;
        m_state.error = QStringLiteral("Sign in and select a business to view customers.");
        m_customers.clear();
        m_sources.clear();
        redraw();
        emit loaded();
        co_return;
    }
    m_state.startLoad();
    redraw();
    QPointer<CustomerPage> self(this);
    try {
        // The answers stay in locals until both have arrived, so the two lists are replaced
        // together. If listSources() throws after listCustomers() succeeded, the lists of the
        // previous load remain.
        QList<CustomerRecord> customers = co_await ctx.clients->customers.listCustomers(ctx.accessToken, ctx.businessId);
        // The page may have been destroyed during the wait. `self` must be tested first because
        // isCurrentLoad() is itself a call on the page.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        QStringList sources = co_await ctx.clients->customers.listSources(ctx.accessToken, ctx.businessId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_customers = std::move(customers);
        m_sources = std::move(sources);
        m_state.loadSucceeded();
    } catch (const std::exception& e) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_state.loadFailed(errorText(e));
    }
    // Reached after success and failure alike. There is no wait between the last check and this
    // line, so the page still exists.
    redraw();
    emit loaded();
}

// Keeps a customer when the search text occurs in at least one of the searched fields and both
// filters accept it. Lower-casing both sides ignores case, and an empty search matches everyone.
// With search "ann", status "VIP" and "All Sources", an Active customer named "Joanna" passes the
// text test but is dropped by the status test.
QList<CustomerRecord> CustomerPage::filteredCustomers() const {
    const QString q = m_state.search.toLower();
    QList<CustomerRecord> out;
    for (const CustomerRecord& c : m_customers) {
        const bool text = c.id.toLower().contains(q) || c.displayId().toLower().contains(q) ||
                          c.name.toLower().contains(q) || c.phone.toLower().contains(q) ||
                          c.email.toLower().contains(q);
        const bool status = m_state.statusFilter == QLatin1String(ui::kAllStatus) || c.status == m_state.statusFilter;
        const bool source = m_sourceFilter == QLatin1String("All Sources") || c.source == m_sourceFilter;
        if (text && status && source) {
            out.append(c);
        }
    }
    return out;
}

void CustomerPage::redraw() {
    // Figure cards over every loaded customer.
    int active = 0;
    int vip = 0;
    int blocked = 0;
    for (const CustomerRecord& c : m_customers) {
        // Each comparison adds 1 or 0. Statuses Active, Active, VIP and Inactive give a total of
        // 4, with 2 active, 1 VIP and 0 blocked; Inactive has no card, so the three counts need
        // not add up to the total.
        active += c.status == QLatin1String("Active");
        vip += c.status == QLatin1String("VIP");
        blocked += c.status == QLatin1String("Blocked");
    }
    m_frame->cards()->setCards({
        {QStringLiteral("TOTAL CUSTOMERS"), QString::number(m_customers.size()), QString(), true, AppIcons::customers,
         ColorRole::accent, QStringLiteral("all time")},
        {QStringLiteral("ACTIVE"), QString::number(active), QString(), true, AppIcons::success, ColorRole::success,
         QStringLiteral("purchasing regularly")},
        {QStringLiteral("VIP"), QString::number(vip), QString(), true, 0xe838 /* star */, ColorRole::purple,
         QStringLiteral("priority customers")},
        {QStringLiteral("BLOCKED"), QString::number(blocked), QString(), false, 0xe14b /* block */,
         ColorRole::danger, QStringLiteral("restricted customers")},
    });

    QStringList sourceChoices{QStringLiteral("All Sources")};
    sourceChoices.append(m_sources);
    m_sourceDropdown->setChoices(sourceChoices, m_sourceFilter);
    m_statusFilter->setValue(m_state.statusFilter);

    const QList<CustomerRecord> matches = filteredCustomers();
    // A new filter can leave fewer pages than before, so the page is clamped to the match count
    // before the rows are cut out, and the footer gets the same clamped number.
    const int page = m_state.clampPage(matches.size());
    const QList<CustomerRecord> rows = ui::pageRows(matches, page);
    m_frame->footer()->setState(rows.size(), matches.size(), page, ui::pageCount(matches.size()));

    // Both callbacks capture `rows` by reference, so they may run only during this call. The empty
    // flag concerns filtered rows, so it is also true for a search without matches.
    m_frame->showRows(m_state, rows.isEmpty(), QStringLiteral("No customers found."), [&] { fillTable(rows); },
                      [&] { fillCards(rows); });
}

// The lambda copies the ID because the record it came from belongs to a temporary list of the
// redraw, gone by the time the user picks an action.
QWidget* CustomerPage::actionsFor(const QString& customerId) {
    auto* actions = new ui::RowActionsButton();
    connect(actions, &ui::RowActionsButton::chosen, this,
            [this, customerId](const QString& value) { runAction(customerId, value); });
    return actions;
}

// The action button gets c.id, the key used in server calls, and not the displayId() shown in the
// first column.
void CustomerPage::fillTable(const QList<CustomerRecord>& rows) {
    ui::FlexTable* table = m_frame->table();
    table->clearRows();
    for (const CustomerRecord& c : rows) {
        table->addRow({idCell(c), ui::_td(c.name, {.medium = true}), ui::_td(c.phone), ui::_td(c.email),
                       ui::badgeCell(ui::nameBadge(c.source)), ui::_td(ui::_currencyText(c.totalSpend), {.medium = true}),
                       ui::_td(c.lastPurchase), ui::badgeCell(c.status, customerStatusRole(c.status)), actionsFor(c.id)});
    }
}

void CustomerPage::fillCards(const QList<CustomerRecord>& rows) {
    QList<QWidget*> entries;
    for (const CustomerRecord& c : rows) {
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("customerCard"));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(12);
        row->addWidget(new ui::IconTile(PageIcons::person, 36), 0, Qt::AlignTop);
        auto* middle = new QVBoxLayout;
        middle->setSpacing(4);
        middle->addWidget(new ui::ElidedLabel(c.name, {.bold = true}));
        middle->addWidget(new ui::ElidedLabel(c.phone + QStringLiteral(" - ") + c.email, {.muted = true, .pixelSize = 12}));
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        badges->addWidget(ui::nameBadge(c.source));
        badges->addWidget(new ui::Badge(c.status, customerStatusRole(c.status)));
        badges->addStretch(1);
        middle->addLayout(badges);
        row->addLayout(middle, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        right->addWidget(ui::cardSideText(ui::_currencyText(c.totalSpend), true));
        right->addWidget(ui::cardSideText(c.lastPurchase, false));
        row->addLayout(right);
        row->addWidget(actionsFor(c.id), 0, Qt::AlignVCenter);
        entries.append(entry);
    }
    m_frame->showCards(entries);
}

// View and edit go to the context's callbacks and do nothing when these are unset. An unknown
// action is ignored.
void CustomerPage::runAction(const QString& customerId, const QString& action) {
    if (action == QLatin1String("view")) {
        if (context().onView) {
            context().onView(customerId);
        }
    } else if (action == QLatin1String("edit")) {
        if (context().onEdit) {
            context().onEdit(customerId);
        }
    } else if (action == QLatin1String("delete")) {
        QPointer<CustomerPage> self(this);
        DeleteDialog::open(this, QStringLiteral("Delete Customer"),
                           QStringLiteral("Delete this customer? This action cannot be undone."),
                           [self, customerId]() -> QCoro::Task<void> {
                               // If the page was destroyed while the dialog was open, the guarded
                               // pointer is null and no request is sent.
                               if (self) {
                                   co_await self->deleteCustomer(customerId);
                               }
                           });
    }
}

// Reloads after the deletion instead of removing the row locally, so cards, sources and paging
// follow the server. The ID is taken by value because the coroutine then keeps its own copy across
// waits, where a reference could dangle.
QCoro::Task<void> CustomerPage::deleteCustomer(QString customerId) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    QPointer<CustomerPage> self(this);
    try {
        co_await ctx.clients->customers.deleteCustomer(ctx.accessToken, ctx.businessId, customerId);
    } catch (const std::exception& e) {
        if (self) {
            showTopToast(self, errorText(e), ToastType::error);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // reload() turns its own failure into list state, so the toast below reports the deletion even
    // if the reload failed. This wait can outlast the page too, hence another test of `self`.
    co_await reload();
    if (self) {
        showTopToast(self, QStringLiteral("Customer deleted successfully"));
    }
}

// The first text of each column is the key under which exportRows() stores the value, so a key
// must be renamed in both places.
QList<ReportColumn> CustomerPage::exportColumns() {
    using A = ReportColumn::Alignment;
    return {
        {QStringLiteral("id"), QStringLiteral("Customer ID"), 1.3, A::left, false, true},
        {QStringLiteral("name"), QStringLiteral("Name"), 2.0, A::left, false, false},
        {QStringLiteral("phone"), QStringLiteral("Phone"), 1.4, A::left, false, false},
        {QStringLiteral("email"), QStringLiteral("Email"), 2.2, A::left, false, false},
        {QStringLiteral("source"), QStringLiteral("Source"), 1.2, A::left, false, false},
        {QStringLiteral("totalSpend"), QStringLiteral("Total Spend"), 1.5, A::left, true, true},
        {QStringLiteral("lastPurchase"), QStringLiteral("Last Purchase"), 1.4, A::left, false, false},
        {QStringLiteral("status"), QStringLiteral("Status"), 1.1, A::left, false, false},
    };
}

// Covers every match, not just the page on screen. Spend is passed unformatted, unlike in the
// table.
QList<ReportRow> CustomerPage::exportRows() const {
    QList<ReportRow> rows;
    for (const CustomerRecord& c : filteredCustomers()) {
        rows.append({{QStringLiteral("id"), c.displayId()},
                     {QStringLiteral("name"), c.name},
                     {QStringLiteral("phone"), c.phone},
                     {QStringLiteral("email"), c.email},
                     {QStringLiteral("source"), c.source},
                     {QStringLiteral("totalSpend"), c.totalSpend},
                     {QStringLiteral("lastPurchase"), c.lastPurchase},
                     {QStringLiteral("status"), c.status}});
    }
    return rows;
}

ReportFilters CustomerPage::exportFilters() const {
    return {{QStringLiteral("Status"), m_state.statusFilter}, {QStringLiteral("Source"), m_sourceFilter}};
}

// Rows and filters are computed as arguments before the export starts, so later changes to the
// search or filters do not alter the report.
void CustomerPage::exportPdf() {
    const PageContext ctx = context();
    QCoro::connect(ExportHelper::runPdfExport(this, ctx.accessToken, ctx.businessId, exportFilters(), exportRows(),
                                              exportColumns(), QStringLiteral("Customer_Report"),
                                              QStringLiteral("Customer Report")),
                   this, [] {});
}

void CustomerPage::exportExcel() {
    QCoro::connect(ExportHelper::runExcelExport(this, exportFilters(), exportRows(), exportColumns(),
                                                QStringLiteral("Customer_Report")),
                   this, [] {});
}
