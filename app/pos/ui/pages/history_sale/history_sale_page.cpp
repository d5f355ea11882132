/*
 * Feeds a paged sales list with rows, filters, key figures and row actions. loadSales fills
 * m_rows; filteredRows applies m_filter to them on each call, and the match count, the figures,
 * the visible page and both exports read that result, so they agree with each other. A filter
 * change stores its value, returns to page 1 and calls the base's refreshList, which calls back
 * into matchCount, fillHeader and buildRows. Coroutines that use the page after an await first
 * check a QPointer, because the page may be gone when the answer arrives.
 */
#include "app/pos/ui/pages/history_sale/history_sale_page.hpp"

#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/date_pickers.hpp"
#include "app/pos/ui/pages/history_sale/list_parts.hpp"
#include "app/pos/ui/pages/history_sale/selected_sale.hpp"
#include "app/pos/ui/pages/show_sale/sale_output.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace sales;

namespace {

const QString kNoSession = QStringLiteral("Select a business first.");

// The day is a plain number without padding, so the fifth gives "5" and not "05". Only the narrow
// cards use this.
QString cardDate(const QDateTime& date) {
    return QStringLiteral("%1 %2, %3").arg(ui::monthShortName(date.date().month())).arg(date.date().day()).arg(date.date().year());
}

// The status text is shown as it comes; only the tone is derived from it.
QWidget* statusBadge(const QString& status) {
    return badgeCell(status, historyStatusTone(status), QMargins(16, 0, 8, 0), QStringLiteral("statusBadge"));
}

} // namespace

PosView::PosView(PageContext context, QWidget* parent)
    : SalesListPage(std::move(context), QStringLiteral("salesHistoryPage"), kPageSize, parent) {
    // Set before buildFrame, which ends in refreshList: with m_loading still false the page would
    // open on the empty text instead of the spinner.
    m_loading = true;
    m_emptyText = QStringLiteral("No sales found.");
    // Called here and not in the base constructor because it runs the virtual buildToolbar,
    // matchCount and fillHeader. These overrides are reachable only once the base part is
    // complete.
    buildFrame();
    showSelection();
}

// The returned task is dropped, which does not cancel it: a QCoro task starts at once and runs on
// to its end.
void PosView::load() {
    loadSales();
}

// refreshList tests m_loading first, so the spinner shows here even if m_error still holds text
// from an earlier load.
void PosView::forgetLoaded() {
    m_rows.clear();
    forgetDeletes();
    m_loading = true;
    refreshList();
}

// Only the choice between list and selected sale is looked at again here; this method does not
// reload the rows.
void PosView::contextChanged(const PageContext& previous) {
    Q_UNUSED(previous);
    showSelection();
}

// The number from beginLoad marks this run. It is compared again after both awaits, so an answer
// that no longer belongs to the current load changes neither rows nor error. The context is copied
// because the page's own may change while a request is running.
QCoro::Task<void> PosView::loadSales() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        // startLoad only sets the error. The header's figures are computed from m_rows even while
        // an error is shown, so old rows would still be counted there.
        m_rows.clear();
    }
    if (!startLoad(ctx, QStringLiteral("Select a business to view sales history."))) {
        co_return;
    }
    QPointer<PosView> self(this);
    const auto [sales, failure] = co_await listSales(ctx);
    // The pointer is tested first because isCurrentLoad is a call on the page. An outdated run
    // leaves without finishLoad, so it cannot end the loading state of the run that replaced it.
    if (!self || !isCurrentLoad(generation)) {
        co_return;
    }
    // A failed list clears the rows, so the figures above the error text are those of an empty
    // list. The keys are not asked for in this case.
    if (failure) {
        m_rows.clear();
        m_error = *failure;
        finishLoad();
        co_return;
    }
    bool live = false;
    try {
        const QList<QJsonObject> keys = co_await ctx.clients->auth.listApiKeys(ctx.accessToken, ctx.businessId);
        // A key counts as live when "revoked_at" is absent or null. Two keys, one with a value
        // there and one with null, give true; an empty list gives false.
        live = std::any_of(keys.begin(), keys.end(), [](const QJsonObject& key) {
            const QJsonValue revoked = key.value(QLatin1String("revoked_at"));
            return revoked.isUndefined() || revoked.isNull();
        });
    } catch (...) {
        // A failed key request does not fail the load: the sales still appear, and only the Orders
        // button stays away.
        live = false;
    }
    // The key request was a second wait, so the first check no longer holds.
    if (!self || !isCurrentLoad(generation)) {
        co_return;
    }
    // The old rows stay until both requests have been answered. Rows and m_ordersSwitch must both
    // be set before finishLoad, since the redraw it starts reads them.
    m_rows.clear();
    for (const PosSaleRecord& sale : sales) {
        m_rows.append(SaleRecord::fromApi(sale));
    }
    m_ordersSwitch = live;
    finishLoad();
}

// Nothing is cached: the filter runs anew on each call, with the current time as reference. One
// refresh therefore runs it for the count, again for the figures and, when rows are shown, again
// for the page.
QList<SaleRecord> PosView::filteredRows() const {
    return m_filter.apply(m_rows, sales::now());
}

int PosView::matchCount() const {
    return static_cast<int>(filteredRows().size());
}

// Runs again whenever buildFrame rebuilds the page for another width. The inputs start from
// m_filter, so the chosen filters survive. refreshList leaves the toolbar alone, so typing in the
// search field does not replace the field.
QWidget* PosView::buildToolbar() {
    auto* toolbar = new QWidget;
    auto* grid = new QVBoxLayout(toolbar);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);
    m_timeDropdown = new ui::FilterDropdown(historyTimeOptions(), m_filter.time);
    m_timeDropdown->setObjectName(QStringLiteral("timeFilter"));
    auto* statusDropdown = new ui::FilterDropdown(historyStatusOptions(), m_filter.status);
    statusDropdown->setObjectName(QStringLiteral("statusFilter"));
    m_searchInput = new QLineEdit(m_filter.search);
    m_searchInput->setObjectName(QStringLiteral("historySearch"));
    ui::_inputDecoration(m_searchInput, QStringLiteral("Search receipts, customers..."));
    m_searchInput->setFixedHeight(36);
    addMutedIcon(m_searchInput, PageIcons::search, 16, QLineEdit::LeadingPosition);
    auto* exportButton = new ui::ExportButton;
    exportButton->setFixedHeight(36);
    // Connected after the inputs have their starting values, so filling them in does not count as
    // a choice by the user.
    connect(m_timeDropdown, &ui::FilterDropdown::chosen, this, &PosView::chooseTime);
    connect(statusDropdown, &ui::FilterDropdown::chosen, this, &PosView::setStatusFilter);
    connect(m_searchInput, &QLineEdit::textChanged, this, &PosView::setSearch);
    connect(exportButton, &ui::ExportButton::excelRequested, this, &PosView::exportExcel);
    connect(exportButton, &ui::ExportButton::pdfRequested, this, &PosView::exportPdf);
    // On a narrow window the two dropdowns share the first line equally and the search field takes
    // what the export button leaves of the second.
    if (narrow()) {
        auto* first = new QHBoxLayout;
        first->setSpacing(12);
        first->addWidget(m_timeDropdown, 1);
        first->addWidget(statusDropdown, 1);
        auto* second = new QHBoxLayout;
        second->setSpacing(12);
        second->addWidget(m_searchInput, 1);
        second->addWidget(exportButton);
        grid->addLayout(first);
        grid->addLayout(second);
    } else {
        m_timeDropdown->setMinimumWidth(150);
        statusDropdown->setMinimumWidth(140);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(m_timeDropdown);
        row->addSpacing(8);
        row->addWidget(statusDropdown);
        row->addSpacing(16);
        row->addWidget(m_searchInput, 1);
        row->addSpacing(16);
        row->addWidget(exportButton);
        grid->addLayout(row);
    }
    return toolbar;
}

// Runs on each refreshList, after the former header's widgets are deleted, so it builds the
// buttons from nothing each time and returns the cards for the caller to set.
QList<SummaryCardData> PosView::fillHeader(QHBoxLayout* header) {
    // With both flags false a click turns history and orders off, which leads back to the
    // register.
    header->addWidget(navigationButton(QStringLiteral("Register"), QStringLiteral("registerButton"), false, false));
    // The former button was deleted with the old header. Without this reset ordersButton() would
    // return a dangling pointer when no new one is made.
    m_ordersButton = nullptr;
    if (m_ordersSwitch) {
        QPushButton* orders = navigationButton(QStringLiteral("Orders"), QStringLiteral("ordersButton"), false, true);
        // Counts over all loaded rows, not the filtered ones, so a search does not change the
        // number on the button. At zero there is no pill.
        if (const int open = historyOpenOrderCount(m_rows); open > 0) {
            auto* inner = new QHBoxLayout(orders);
            inner->setContentsMargins(0, 0, 8, 0);
            inner->addStretch(1);
            QLabel* countPill = pill(QString::number(open), QStringLiteral("salesCount"), 8, 10, QFont::Bold);
            countPill->setObjectName(QStringLiteral("ordersCount"));
            inner->addWidget(countPill);
            // Makes room for text and pill side by side: a button hint of 90 and a pill hint of 20
            // give a minimum of 118, the last 8 being the layout's right margin.
            orders->setMinimumWidth(orders->sizeHint().width() + countPill->sizeHint().width() + 8);
            // Moves the text away from the pill at the right. The rule is appended so that the
            // button's existing style stays in force.
            orders->setStyleSheet(orders->styleSheet() + QStringLiteral("QPushButton { text-align: left; }"));
        }
        header->addWidget(orders);
        m_ordersButton = orders;
    }
    header->addWidget(titlePill(QStringLiteral("Sales History")));
    header->addStretch(1);
    header->addWidget(refreshButton(QStringLiteral("Refresh History")));

    // Key figures over every filtered row.
    const HistoryFigures figures = HistoryFigures::of(filteredRows());
    return {
        {QStringLiteral("GROSS REVENUE"), formatCurrency(figures.grossRevenue), QStringLiteral("-"), true,
         AppIcons::finances, ColorRole::success, QStringLiteral("total earned")},
        {QStringLiteral("TOTAL SALES"), QString::number(figures.count), QStringLiteral("-"), true, AppIcons::pointOfSale,
         ColorRole::accent, QStringLiteral("transactions")},
        {QStringLiteral("AVG. ORDER VALUE"), formatCurrency(figures.average), QStringLiteral("-"), false,
         AppIcons::dashboard, ColorRole::warning, QStringLiteral("per transaction")},
        {QStringLiteral("OUTSTANDING"), formatCurrency(figures.outstanding), QStringLiteral("-"), false,
         AppIcons::errorOutline, ColorRole::danger, QStringLiteral("pending payment")},
    };
}

// The lambda keeps its own copy of the id, because the record it came from is a temporary of
// buildRows. The context is read at the click, so the callbacks are the current ones. If the host
// gave no callback for view or edit, that choice does nothing.
QWidget* PosView::actionsFor(const QString& saleId) {
    auto* actions = new ui::RowActionsButton({{QStringLiteral("view"), PageIcons::view, QStringLiteral("View")},
                                              {QStringLiteral("edit"), PageIcons::edit, QStringLiteral("Edit")},
                                              {QStringLiteral("share"), PageIcons::share, QStringLiteral("Share PDF")},
                                              {QStringLiteral("print"), PageIcons::print, QStringLiteral("Print Receipt")},
                                              ui::MenuEntry::divider(),
                                              {QStringLiteral("delete"), PageIcons::deleteOutline, QStringLiteral("Delete"), true}});
    actions->setObjectName(QStringLiteral("rowActions"));
    connect(actions, &ui::RowActionsButton::chosen, this, [this, saleId](const QString& value) {
        const PageContext ctx = context();
        if (value == QLatin1String("view") && ctx.onViewSale) {
            ctx.onViewSale(saleId);
        } else if (value == QLatin1String("edit") && ctx.onEditSale) {
            ctx.onEditSale(saleId);
        } else if (value == QLatin1String("share")) {
            sharePdf(saleId);
        } else if (value == QLatin1String("print")) {
            printReceipt(saleId);
        } else if (value == QLatin1String("delete")) {
            confirmDelete(saleId);
        }
    });
    return actions;
}

// start is included and end is not: 10 and 20 give ten rows beginning with the eleventh. The
// positions refer to the filtered list, not to m_rows.
QWidget* PosView::buildRows(int start, int end) {
    const QList<SaleRecord> shown = filteredRows().mid(start, end - start);
    if (narrow()) {
        return buildCardList(shown);
    }
    // The cells added below must follow this column order. The last column has no title because it
    // holds the action menu.
    auto* table = new ui::FlexTable({{QStringLiteral("Receipt #"), 1.2, true, true},
                                     {QStringLiteral("Customer"), 1.5, true},
                                     {QStringLiteral("Items"), 0.7, false, true},
                                     {QStringLiteral("Total"), 1.4, true, true},
                                     {QStringLiteral("Method"), 1.2},
                                     {QStringLiteral("Status"), 1.0},
                                     {QString(), 0.5}});
    table->setObjectName(QStringLiteral("historyTable"));
    table->setRowFills(ColorRole::tableHeadFill, ColorRole::rowStripe);
    for (const SaleRecord& row : shown) {
        // Case and outer spaces of the channel are ignored, so " Storefront " also gets the tag.
        table->addRow({receiptCell(row.receiptNumber, row.channel.trimmed().toLower() == QLatin1String("storefront")),
                       ui::_td(row.customer, {.pixelSize = 12}), ui::_td(qtyText(row.itemCount), {.pixelSize = 12}),
                       ui::_td(currencyShort(row.total), {.medium = true, .pixelSize = 12}),
                       ui::_td(row.method, {.pixelSize = 12}), statusBadge(row.status), actionsFor(row.id)});
    }
    return topAligned(table);
}

// The cards show the sale's date, which the table does not, and leave out item count, method and
// status.
QWidget* PosView::buildCardList(const QList<SaleRecord>& shown) {
    QList<ListCard> cards;
    for (const SaleRecord& row : shown) {
        cards.append({row.receiptNumber,
                      {textLabel(row.customer, 12, QFont::Normal, true), textLabel(cardDate(row.date), 11, QFont::Normal, true)},
                      currencyShort(row.total),
                      actionsFor(row.id)});
    }
    return cardList(QStringLiteral("historyCards"), cards);
}

// Serves both the field's textChanged signal and direct calls. After a direct call setText emits
// textChanged and re-enters here; the texts are then equal, so it goes no deeper.
void PosView::setSearch(const QString& text) {
    m_filter.search = text;
    // The old page number belonged to another set of matches, so each filter change starts at the
    // first page.
    m_page = 1;
    if (m_searchInput != nullptr && m_searchInput->text() != text) {
        m_searchInput->setText(text);
    }
    refreshList();
}

void PosView::setStatusFilter(const QString& status) {
    m_filter.status = status;
    m_page = 1;
    refreshList();
}

// The two options that need dates leave m_filter untouched until their dialog ends; the others
// apply at once.
void PosView::chooseTime(const QString& time) {
    if (time == kSpecificDate) {
        // Starts from the date chosen last, or from today if there is none yet.
        auto* dialog = new SpecificDateDialog(m_filter.specificDate.value_or(sales::now().date()), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // WA_DeleteOnClose deletes later, through the event loop, so the dialog can still be read
        // here. A picked date alone decides; the dialog's result is not looked at.
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (dialog->picked()) {
                applySpecificDate(*dialog->picked());
            } else {
                // Without a date the old filter still holds, so the dropdown goes back to naming
                // it.
                m_timeDropdown->setValue(m_filter.time);
            }
        });
        // open() returns at once. The filter changes later, in the finished handler, so the code
        // below must not run now.
        dialog->open();
        return;
    }
    if (time == kDateRange) {
        auto* dialog = new DateRangeDialog(m_filter.range, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // A range needs acceptance and both ends. Accepting with only a start counts as a cancel
        // and restores the dropdown.
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            if (result == QDialog::Accepted && dialog->start() && dialog->end()) {
                applyDateRange(*dialog->start(), *dialog->end());
            } else {
                m_timeDropdown->setValue(m_filter.time);
            }
        });
        dialog->open();
        return;
    }
    m_filter.time = time;
    m_page = 1;
    refreshList();
}

// Date and time option are stored together before the refresh: the option alone would filter with
// the previous date. The dropdown is set here too, because the method can be called without the
// dialog.
void PosView::applySpecificDate(const QDate& day) {
    m_filter.specificDate = day;
    m_filter.time = kSpecificDate;
    m_page = 1;
    if (m_timeDropdown != nullptr) {
        m_timeDropdown->setValue(kSpecificDate);
    }
    refreshList();
}

// Works as applySpecificDate does, with the pair kept in the order given.
void PosView::applyDateRange(const QDate& start, const QDate& end) {
    m_filter.range = std::make_pair(start, end);
    m_filter.time = kDateRange;
    m_page = 1;
    if (m_timeDropdown != nullptr) {
        m_timeDropdown->setValue(kDateRange);
    }
    refreshList();
}

// Exports every filtered row across all pages, not only the page on screen, labelled with the
// filter's description.
void PosView::exportExcel() {
    ExportHelper::runExcelExport(this, m_filter.describe(), exportRows(filteredRows()));
}

void PosView::exportPdf() {
    const PageContext ctx = context();
    ExportHelper::runPdfExport(this, ctx.accessToken, ctx.businessId, m_filter.describe(), exportRows(filteredRows()));
}

// The id is taken by value because a refresh can delete the row's menu, and the lambda holding the
// id, while printing is under way.
QCoro::Task<void> PosView::printReceipt(QString saleId) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kNoSession, ToastType::error);
        co_return;
    }
    // A second click on the same sale is ignored while the first print runs; other sales can print
    // meanwhile.
    if (m_printing.contains(saleId)) {
        co_return;
    }
    m_printing.insert(saleId);
    QPointer<PosView> self(this);
    const ListOutcome outcome = co_await printFromList(ctx, saleId, this);
    if (!self) {
        co_return;
    }
    // Removed for both outcomes, so a receipt that failed can be printed again.
    m_printing.remove(saleId);
    if (!outcome.failure) {
        showTopToast(this, QStringLiteral("Receipt ") + outcome.receiptNumber + QStringLiteral(" sent to printer."));
    } else {
        // Only a printer failure shows its own text; other failures get the general line.
        showTopToast(this, outcome.printerFailure ? *outcome.failure : QStringLiteral("Could not print receipt."),
                     ToastType::error);
    }
}

QCoro::Task<void> PosView::sharePdf(QString saleId) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kNoSession, ToastType::error);
        co_return;
    }
    // The base method ignores repeated clicks and shows the toasts. The false leaves out the
    // shipping address.
    co_await shareSale(ctx, saleId, false);
}

// The task handed to the dialog holds a QPointer, so it does nothing once the page is gone. An
// exception from deleteSale passes through it to the dialog's code.
void PosView::confirmDelete(const QString& saleId) {
    QPointer<PosView> self(this);
    DeleteDialog::open(this, QStringLiteral("Delete Sale #") + saleId,
                       QStringLiteral("Are you sure you want to delete this? This action will permanently remove the "
                                      "record from your history."),
                       [self, saleId]() -> QCoro::Task<void> {
                           if (self) {
                               co_await self->deleteSale(saleId);
                           }
                       });
}

// A normal return means that the sale was deleted or that the page no longer exists; a caller told
// of success by the missing exception must allow for both.
QCoro::Task<void> PosView::deleteSale(QString saleId) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Select a business before deleting a sale."), ToastType::error);
        throw std::runtime_error("no business");
    }
    QPointer<PosView> self(this);
    const std::optional<QString> failure = co_await deleteWithRetry(ctx, saleId);
    if (!self) {
        co_return;
    }
    if (failure) {
        showTopToast(this, *failure, ToastType::error);
        // Thrown before the rows are touched, so the sale stays in the list.
        throw std::runtime_error(failure->toStdString());
    }
    // Looks the row up by id, since a load may have replaced m_rows during the wait. The sale is
    // taken out locally without asking the server again, and the refresh brings count, figures and
    // paging into line.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [&](const SaleRecord& row) { return row.id == saleId; }),
                 m_rows.end());
    refreshList();
    showTopToast(this, QStringLiteral("Sale deleted."));
}
