/*
 * Loads a business's suppliers and categories, narrows them by search, status and category, and
 * hands the result to a list panel that draws it as table rows or stacked entries. State flows one
 * way: a load, a reset or a filter change updates the members or the panel's filters, and
 * rebuild() then derives everything shown from them. Loading and deleting are coroutines, so after
 * each wait they check that the page still exists before touching it. Loads also carry a
 * generation number, so an answer that a newer load has overtaken is dropped. Exports start from
 * the same filtered list as the rows.
 */
#include "app/suppliers/ui/pages/supplier_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/ui/widgets/page_bits.hpp"
#include "app/purchasing/ui/widgets/record_list_panel.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/suppliers/ui/pages/supplier_status.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace purchasing_ui;

namespace {

// The badge is made without a parent; the cell or layout that receives it in tableCells() or
// listEntry() takes it over.
QWidget* supplierStatusBadge(const QString& status) {
    return new ui::Badge(status, supplierStatusRole(status));
}

ui::Badge* categoryBadge(const QString& category) {
    return ui::nameBadge(category);
}


} // namespace

SupplierPage::SupplierPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("SupplierPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    RecordListPanel::Config config;
    // The two "all" labels are both what the filter shows and what filteredSuppliers() compares
    // with to let everything pass, so both places must use the same constants.
    config.firstAll = kAllCategories;
    config.secondAll = kAllStatus;
    // The status choices are fixed here, while the category choices depend on the business and are
    // set again by each rebuild().
    config.secondChoices = {kAllStatus, QStringLiteral("Active"), QStringLiteral("Inactive"), QStringLiteral("Preferred"),
                            QStringLiteral("Blocked")};
    config.searchHint = QStringLiteral("Search suppliers...");
    config.emptyText = QStringLiteral("No suppliers found.");
    config.noun = QStringLiteral("suppliers");
    // tableCells() returns its widgets in this same order, nine for nine columns; the last column
    // has no heading because it holds the row's action button. Adding or moving a column means
    // changing both places.
    config.columns = {{QStringLiteral("ID"), 1.4, true, true},        {QStringLiteral("Name"), 2.0, false},
                      {QStringLiteral("Phone"), 1.4, false, true},    {QStringLiteral("Email"), 2.2, false},
                      {QStringLiteral("Category"), 1.4, false}, {QStringLiteral("Balance"), 1.5, true, true},
                      {QStringLiteral("Last Supply"), 1.4, false, true}, {QStringLiteral("Status"), 1.2, false},
                      {QString(), 0, false}};
    m_panel = new RecordListPanel(config, this);
    outer->addWidget(m_panel);
    // The builders receive a row index into m_filtered, not into m_suppliers, so that list must be
    // up to date before the panel asks for rows.
    m_panel->setBuilders([this](int i) { return tableCells(m_filtered[i]); },
                         [this](int i) { return listEntry(m_filtered[i]); });
    connect(m_panel, &RecordListPanel::filtersChanged, this, &SupplierPage::rebuild);
    connect(m_panel, &RecordListPanel::addRequested, this, [this] {
        // Inside the constructor the plain name context means the parameter, which has already
        // been moved from, so this-> is needed to reach the page's own context. It is read at the
        // click, so a context set later is the one used.
        if (this->context().onCreate) {
            this->context().onCreate();
        }
    });
    connect(m_panel, &RecordListPanel::exportExcelRequested, this, &SupplierPage::exportExcel);
    connect(m_panel, &RecordListPanel::exportPdfRequested, this, &SupplierPage::exportPdf);
    // Puts the panel into its first state: m_loading starts as true and there are no suppliers
    // yet.
    rebuild();
}

// The returned task is dropped. A QCoro task starts running at the call and goes on without its
// handle, and the outcome arrives through the members and rebuild().
void SupplierPage::load() {
    loadSuppliers();
}

// m_filtered needs no clearing of its own, since rebuild() derives it from the emptied supplier
// list. The rows and card counts of the previous load are gone when this returns, before any new
// answer arrives.
void SupplierPage::forgetLoaded() {
    m_suppliers.clear();
    m_categories.clear();
    m_error.reset();
    m_loading = true;
    rebuild();
}

QCoro::Task<void> SupplierPage::loadSuppliers() {
    // Taken before the first wait, so that a load started later makes this number stale and this
    // call's answer is ignored.
    const quint64 generation = beginLoad();
    // A copy kept for the whole coroutine: both requests use the same token and business even if
    // the page's context changes between them.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_loading = false;
        m_error = kNoSession;
        m_suppliers.clear();
        m_categories.clear();
        rebuild();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    rebuild();
    // Turns null when the page is destroyed during a wait; after each co_await it must be tested
    // before any member is used.
    QPointer self(this);
    try {
        // Both answers go into locals first. If the category request fails, the new suppliers are
        // not stored either, so the two lists always come from the same load.
        QList<SupplierRecord> suppliers = co_await ctx.clients->suppliers.listSuppliers(ctx.accessToken, ctx.businessId);
        QStringList categories = co_await ctx.clients->suppliers.listCategories(ctx.accessToken, ctx.businessId);
        // The order of the test matters: isCurrentLoad() is a member call and may run only if the
        // page still exists.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_suppliers = std::move(suppliers);
        m_categories = std::move(categories);
        m_loading = false;
    } catch (const std::exception& error) {
        // A failure of an overtaken load must not put its error over the state of the newer one.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        m_error = errorText(error);
    }
    rebuild();
}

// Search text and fields are lowered, so case does not matter; a hit in id, name, phone or email
// is enough, and an empty search matches everyone because every string contains the empty one.
// Status and category are compared exactly and must both pass as well. The loaded order is kept.
QList<SupplierRecord> SupplierPage::filteredSuppliers() const {
    const QString search = m_panel->searchText().toLower();
    const QString status = m_panel->secondFilter();
    const QString category = m_panel->firstFilter();
    QList<SupplierRecord> passing;
    for (const SupplierRecord& s : m_suppliers) {
        const bool found = s.id.toLower().contains(search) || s.name.toLower().contains(search) ||
                           s.phone.toLower().contains(search) || s.email.toLower().contains(search);
        if (found && (status == kAllStatus || status == s.status) &&
            (category == kAllCategories || category == s.category)) {
            passing.append(s);
        }
    }
    return passing;
}

// Counts all loaded suppliers, not the filtered ones, so the cards stay put while the user
// filters. An inactive supplier is counted in the total only, so the three status counts need not
// add up to it.
QList<SummaryCardData> SupplierPage::cards() const {
    int active = 0;
    int preferred = 0;
    int blocked = 0;
    for (const SupplierRecord& s : m_suppliers) {
        active += s.status == QLatin1String("Active") ? 1 : 0;
        preferred += s.status == QLatin1String("Preferred") ? 1 : 0;
        blocked += s.status == QLatin1String("Blocked") ? 1 : 0;
    }
    return {
        {QStringLiteral("TOTAL SUPPLIERS"), QString::number(m_suppliers.size()), QString(), true, AppIcons::suppliers,
         ColorRole::accent, QStringLiteral("registered")},
        {QStringLiteral("ACTIVE"), QString::number(active), QString(), true, AppIcons::success, ColorRole::success,
         QStringLiteral("supplying regularly")},
        {QStringLiteral("PREFERRED"), QString::number(preferred), QString(), true, 0xe838 /* star */,
         ColorRole::purple, QStringLiteral("priority suppliers")},
        {QStringLiteral("BLOCKED"), QString::number(blocked), QString(), false, 0xe14b /* block */, ColorRole::danger,
         QStringLiteral("restricted suppliers")},
    };
}

// m_filtered is replaced first and refresh() comes last with its size, because the row builders
// index into that list.
void SupplierPage::rebuild() {
    m_filtered = filteredSuppliers();
    m_panel->setCards(cards());
    m_panel->setFirstChoices(QStringList{kAllCategories} + m_categories);
    m_panel->setLoading(m_loading);
    m_panel->setError(m_error);
    m_panel->refresh(static_cast<int>(m_filtered.size()));
}

QWidget* SupplierPage::actionsFor(const SupplierRecord& supplier) {
    auto* button = new ui::RowActionsButton(ui::viewEditDeleteEntries());
    // The id is copied into the handler because the supplier reference points into a list that
    // rebuild() replaces. Choosing view or edit without a matching callback does nothing.
    connect(button, &ui::RowActionsButton::chosen, this, [this, id = supplier.id](const QString& value) {
        if (value == QLatin1String("view") && context().onView) {
            context().onView(id);
        } else if (value == QLatin1String("edit") && context().onEdit) {
            context().onEdit(id);
        } else if (value == QLatin1String("delete")) {
            // The dialog's answer can come after the page is gone, so the callback holds a guarded
            // pointer instead of this.
            QPointer self(this);
            DeleteDialog::open(this, QStringLiteral("Delete Supplier"),
                               QStringLiteral("Delete this supplier? This action cannot be undone."),
                               [self, id]() -> QCoro::Task<void> {
                                   if (self) {
                                       co_await self->deleteSupplier(id);
                                   }
                               });
        }
    });
    return button;
}

QList<QWidget*> SupplierPage::tableCells(const SupplierRecord& s) {
    auto* id = new QWidget;
    auto* idRow = new QHBoxLayout(id);
    idRow->setContentsMargins(16, 8, 8, 8);
    idRow->setSpacing(8);
    idRow->addWidget(new ui::IconTile(AppIcons::suppliers, 28, ColorRole::accent));
    idRow->addWidget(new ui::ElidedLabel(s.displayId(), {.medium = true}), 1);
    return {id,
            ui::_td(s.name, {.medium = true}),
            ui::_td(s.phone),
            ui::_td(s.email),
            ui::badgeCell(categoryBadge(s.category)),
            ui::_td(ui::_currencyText(s.outstanding), {.medium = true}),
            ui::_td(s.lastSupply, {.muted = true}),
            ui::fittedBadgeCell(supplierStatusBadge(s.status)),
            actionsFor(s)};
}

QWidget* SupplierPage::listEntry(const SupplierRecord& s) {
    auto* entry = new QWidget;
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new ui::IconTile(AppIcons::suppliers, 36, ColorRole::accent), 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(4);
    middle->addWidget(new ui::ElidedLabel(s.name, {.bold = true}));
    middle->addWidget(new ui::ElidedLabel(s.phone + QStringLiteral(" - ") + s.email, {.muted = true, .pixelSize = 12}));
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->addWidget(categoryBadge(s.category));
    badges->addWidget(supplierStatusBadge(s.status));
    badges->addStretch(1);
    middle->addLayout(badges);
    row->addLayout(middle, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new ui::ElidedLabel(ui::_currencyText(s.outstanding),
                                         {.bold = true, .alignment = Qt::AlignRight | Qt::AlignVCenter}));
    right->addWidget(new ui::ElidedLabel(s.lastSupply, {.muted = true, .alignment = Qt::AlignRight | Qt::AlignVCenter,
                                                        .pixelSize = 12}));
    right->addWidget(actionsFor(s), 0, Qt::AlignRight);
    row->addLayout(right);
    return entry;
}

// The id is taken by value so that the coroutine owns it across the waits. A failed delete shows
// its message and leaves the list as it was, without a reload.
QCoro::Task<void> SupplierPage::deleteSupplier(QString id) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    QPointer self(this);
    try {
        co_await ctx.clients->suppliers.deleteSupplier(ctx.accessToken, ctx.businessId, id);
    } catch (const std::exception& error) {
        if (self) {
            showTopToast(self, errorText(error), ToastType::error);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The list is read again instead of removing one row, which brings the cards and categories up
    // to date too. Waiting for it means the toast appears over the new list.
    co_await loadSuppliers();
    // The page may have been closed during the reload, so the pointer is tested a second time.
    if (self) {
        showTopToast(self, QStringLiteral("Supplier deleted successfully"));
    }
}

ReportFilters SupplierPage::exportFilters() const {
    return {{QStringLiteral("Status"), m_panel->secondFilter()}, {QStringLiteral("Category"), m_panel->firstFilter()}};
}

// The keys must match those in exportColumns(). The outstanding amount goes in as a number, not as
// the formatted text that the table shows.
QList<ReportRow> SupplierPage::exportRows(const QList<SupplierRecord>& suppliers) {
    QList<ReportRow> rows;
    for (const SupplierRecord& s : suppliers) {
        rows.append({{QStringLiteral("id"), s.displayId()},
                     {QStringLiteral("name"), s.name},
                     {QStringLiteral("phone"), s.phone},
                     {QStringLiteral("email"), s.email},
                     {QStringLiteral("category"), s.category},
                     {QStringLiteral("outstanding"), s.outstanding},
                     {QStringLiteral("lastSupply"), s.lastSupply},
                     {QStringLiteral("status"), s.status}});
    }
    return rows;
}

QList<ReportColumn> SupplierPage::exportColumns() {
    using A = ReportColumn::Alignment;
    return {{QStringLiteral("id"), QStringLiteral("Supplier ID"), 1.3, A::left, false, true},
            {QStringLiteral("name"), QStringLiteral("Name"), 2.0, A::left, false, false},
            {QStringLiteral("phone"), QStringLiteral("Phone"), 1.4, A::left, false, false},
            {QStringLiteral("email"), QStringLiteral("Email"), 2.2, A::left, false, false},
            {QStringLiteral("category"), QStringLiteral("Category"), 1.4, A::left, false, false},
            {QStringLiteral("outstanding"), QStringLiteral("Outstanding"), 1.5, A::left, true, true},
            {QStringLiteral("lastSupply"), QStringLiteral("Last Supply"), 1.4, A::left, false, false},
            {QStringLiteral("status"), QStringLiteral("Status"), 1.2, A::left, false, false}};
}

// Filters afresh and passes every match, not just the page of rows on screen.
void SupplierPage::exportExcel() {
    ExportHelper::runExcelExport(this, exportFilters(), exportRows(filteredSuppliers()), exportColumns(),
                                 QStringLiteral("Supplier_Report"));
}

void SupplierPage::exportPdf() {
    const PageContext ctx = context();
    ExportHelper::runPdfExport(this, ctx.accessToken, ctx.businessId, exportFilters(), exportRows(filteredSuppliers()),
                               exportColumns(), QStringLiteral("Supplier_Report"), QStringLiteral("Supplier Report"));
}
