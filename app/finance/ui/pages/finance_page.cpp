/*
 * Shows the loaded transactions as cards, a filtered page of rows and a footer, and runs delete
 * and export on them. loadTransactions fills m_rows; a change of type filter or currency then goes
 * through render, which works out the view again from m_rows without a new request. After its
 * wait, a load checks a QPointer and its generation, so a closed page or an outdated answer
 * changes nothing. A delete goes from the row's menu through act and confirmDelete to
 * deleteTransaction, which loads the list again on success.
 */
#include "app/finance/ui/pages/finance_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/page_format.hpp"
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

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>

using namespace finance_ui;

namespace {

constexpr char16_t kReceipt = 0xef6e;
constexpr char16_t kInflow = 0xe0b5;  // call_received
constexpr char16_t kOutflow = 0xe0b2; // call_made

const FinanceApiClient kClient;

QWidget* idCell(const FinanceTransaction& t) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ui::IconTile(kReceipt, 30));
    row->addWidget(new ui::ElidedLabel(t.transactionNo, {.medium = true, .pixelSize = 12}), 1);
    // Ignored lets the column decide the width, so a long number is cut short in its label instead
    // of widening the cell.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

/// A cell of the list's right column: as wide as its text.
QWidget* sized(QWidget* label) {
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

QWidget* amountCell(double amount) {
    return ui::_td(_amountText(amount, CurrencyFormatter::activeCurrencyCode()),
                   {.bold = true, .pixelSize = 12, .role = _amountRole(amount)});
}

} // namespace

FinancePage::FinancePage(PageContext context, QWidget* parent)
    : RecordListPage(std::move(context), QStringLiteral("transactions"), QStringLiteral("Search transactions..."),
                     new ui::FilterDropdown(kTypeFilters, kAllTypes),
                     new ui::FilterDropdown(kStatusFilters, QString::fromLatin1(ui::kAllStatus)), 36, parent),
      m_type(qobject_cast<ui::FilterDropdown*>(firstFilter())),
      m_status(qobject_cast<ui::FilterDropdown*>(secondFilter())) {
    setObjectName(QStringLiteral("FinancePage"));
    m_type->setMinimumWidth(150);
    m_status->setMinimumWidth(150);
    connect(m_type, &ui::FilterDropdown::chosen, this, &FinancePage::setTypeFilter);
    connect(m_status, &ui::FilterDropdown::chosen, this, &FinancePage::setStatusFilter);
    // Amount texts hold the currency code as it was when they were built, so a change needs a
    // redraw but no new load.
    connect(CurrencyFormatter::notifier(), &CurrencyNotifier::valueChanged, this, &FinancePage::render);
    // Inside the constructor this runs FinancePage's own render. With no rows yet, it gives the
    // cards zero figures and the footer zero counts.
    render();
}

// Search and status are kept in the base page's state, the type in this class. The list and the
// export both read the filters here, so they agree on the rows.
finance_ui::ListFilters FinancePage::filters() const {
    return {m_state.search, m_typeFilter, m_state.statusFilter};
}

void FinancePage::load() {
    loadTransactions();
}

void FinancePage::forgetLoaded() {
    // The rows go before the redraw, because render fills the cards and the footer from m_rows
    // even while the body shows loading.
    m_rows.clear();
    m_state.startLoad();
    render();
}

QCoro::Task<void> FinancePage::loadTransactions() {
    // Taken first, so that even the path without a session counts as a newer load and an earlier
    // answer still on its way is dropped.
    const quint64 generation = beginLoad();
    // A copy, so the token and business stay the same across the wait.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_rows.clear();
        m_state.loadSucceeded();
        render();
        co_return;
    }
    m_state.loading = true;
    render();
    QPointer<FinancePage> self(this);
    try {
        QList<FinanceTransaction> rows = co_await kClient.listTransactions(ctx.accessToken, ctx.businessId);
        // The order matters: isCurrentLoad is a call on the page itself and may run only once self
        // is known to be alive.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_rows = std::move(rows);
        m_state.loadSucceeded();
        render();
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        // The rows loaded before stay.
        m_state.loadSucceeded();
        render();
        // The api's own exceptions bring their own text; others give a fixed sentence.
        showTopToast(this,
                     dynamic_cast<const FinanceApiException*>(&error) != nullptr
                         ? errorText(error)
                         : QStringLiteral("Could not load finance transactions."),
                     ToastType::error);
    }
}

void FinancePage::setTypeFilter(const QString& value) {
    m_typeFilter = value.isEmpty() ? kAllTypes : value;
    // The old page number belongs to the old result: page 4 of the full list may not exist among
    // the Payable rows.
    m_state.page = 1;
    render();
}

bool FinancePage::toolbarFits() const {
    // A width of 800 fits and 799 does not. tableFits returns the same answer, so toolbar and
    // table change over together.
    return ui::windowWidth(this) >= kWideFrom;
}

void FinancePage::render() {
    cards()->setCards(_summaryCards(_figures(m_rows), CurrencyFormatter::activeCurrencyCode()));

    const QList<FinanceTransaction> filtered = _filteredTransactions(m_rows, filters());
    // The page number has to fit the rows left after filtering, so it is clamped before the slice
    // is cut. With ten rows to a page, 23 matches on page 3 leave 3 rows in m_shown, and the
    // footer gets 3 shown, 23 in total, page 3 and the page count.
    const int page = m_state.clampPage(filtered.size());
    m_shown = ui::pageRows(filtered, page);

    m_showsTable = tableFits();
    // Loading is tested first, so a list still waiting for its rows is not reported as empty.
    if (m_state.loading) {
        frame()->showLoading();
    } else if (m_shown.isEmpty()) {
        frame()->showText(QStringLiteral("No finance transactions found."));
    } else {
        frame()->setBody(m_showsTable ? buildTable(m_shown) : buildList(m_shown));
    }
    footer()->setState(m_shown.size(), filtered.size(), page, ui::pageCount(filtered.size()));
}

void FinancePage::act(const QString& value, const QString& id) {
    // Without a callback, view and edit do nothing. Delete needs none, as the page handles it
    // itself.
    if (value == QLatin1String("view") && context().onView) {
        context().onView(id);
    } else if (value == QLatin1String("edit") && context().onEdit) {
        context().onEdit(id);
    } else if (value == QLatin1String("delete")) {
        confirmDelete(id);
    }
}

QWidget* FinancePage::buildTable(const QList<FinanceTransaction>& rows) {
    auto* table = new ui::FlexTable({{QStringLiteral("ID"), 1.4, true, true},
                                     {QStringLiteral("Date"), 1.2, true, true},
                                     {QStringLiteral("Type"), 1.2},
                                     {QStringLiteral("Category"), 1.6},
                                     {QStringLiteral("Description"), 2.3},
                                     {QStringLiteral("Account"), 1.2},
                                     {QStringLiteral("Amount"), 1.5, true, true},
                                     {QStringLiteral("Status"), 1.2},
                                     {QString(), 0}});
    for (const FinanceTransaction& t : rows) {
        auto* actions = new ui::RowActionsButton;
        // The id is captured by value: t refers into the shown rows, which the next render
        // replaces, while a menu choice comes later.
        connect(actions, &ui::RowActionsButton::chosen, this, [this, id = t.id](const QString& value) { act(value, id); });
        // The cells follow the order of the columns above; the ninth column, without a title,
        // takes the actions.
        table->addRow({
            idCell(t),
            ui::_td(ui::_dateText(t.transactionDate), {.pixelSize = 12}),
            ui::badgeCell(t.type, _typeRole(t.type)),
            ui::_td(t.category, {.pixelSize = 12}),
            ui::_td(t.description, {.pixelSize = 12}),
            ui::_td(t.account, {.pixelSize = 12}),
            amountCell(t.amount),
            ui::badgeCell(t.status, _statusBadgeRole(t.status)),
            actions,
        });
    }
    return table;
}

QWidget* FinancePage::buildList(const QList<FinanceTransaction>& rows) {
    QList<QWidget*> entries;
    for (const FinanceTransaction& t : rows) {
        auto* actions = new ui::RowActionsButton;
        connect(actions, &ui::RowActionsButton::chosen, this, [this, id = t.id](const QString& value) { act(value, id); });
        // The arrow follows the amount's sign, not the type, and zero counts as inflow, in step
        // with _amountRole and _amountText.
        entries.append(ui::recordListEntry(
            QStringLiteral("financeEntry"), new ui::IconTile(t.amount >= 0 ? kInflow : kOutflow, 40), t.transactionNo,
            t.description,
            {new ui::Badge(t.type, _typeRole(t.type)), new ui::Badge(t.status, _statusBadgeRole(t.status))},
            {sized(new ui::ElidedLabel(_amountText(t.amount, CurrencyFormatter::activeCurrencyCode()),
                                       {.bold = true, .alignment = Qt::AlignRight | Qt::AlignVCenter,
                                        .role = _amountRole(t.amount)})),
             sized(new ui::ElidedLabel(t.account + QStringLiteral(" - ") + ui::_dateText(t.transactionDate),
                                       {.muted = true, .alignment = Qt::AlignRight | Qt::AlignVCenter,
                                        .pixelSize = 11}))},
            actions));
    }
    return ui::recordEntryList(entries);
}

void FinancePage::confirmDelete(const QString& id) {
    // The page may be gone when the user confirms; self is then null and no request is made.
    QPointer<FinancePage> self(this);
    DeleteDialog::open(this, QStringLiteral("Delete Transaction"),
                       QStringLiteral("Delete this transaction? This action cannot be undone."),
                       [self, id]() -> QCoro::Task<void> {
                           if (self) {
                               co_await self->deleteTransaction(id);
                           }
                       });
}

// Takes the id by value so that the coroutine keeps its own copy across the waits. m_deleting
// turns away a second delete until the request and the reload after it have ended.
QCoro::Task<void> FinancePage::deleteTransaction(QString id) {
    if (m_deleting) {
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Select a business to continue."), ToastType::error);
        co_return;
    }
    m_deleting = true;
    QPointer<FinancePage> self(this);
    std::exception_ptr failure;
    try {
        co_await kClient.deleteTransaction(ctx.accessToken, ctx.businessId, id);
    } catch (const std::exception& error) {
        // Kept to be thrown again below, once the flag is cleared; with m_deleting left set,
        // another try would stop at the first check.
        failure = std::current_exception();
        if (self) {
            m_deleting = false;
            showTopToast(this,
                         dynamic_cast<const FinanceApiException*>(&error) != nullptr
                             ? errorText(error)
                             : QStringLiteral("Could not delete transaction."),
                         ToastType::error);
        }
    }
    if (failure) {
        // The dialog stays open for another try.
        std::rethrow_exception(failure);
    }
    if (!self) {
        co_return;
    }
    showTopToast(this, QStringLiteral("Transaction deleted."));
    co_await loadTransactions();
    // Tested again, since the reload was another wait in which the page could go.
    if (self) {
        m_deleting = false;
    }
}

QCoro::Task<void> FinancePage::exportRows(QString format) {
    const ListFilters current = filters();
    // Exports the whole filtered list, not just the page shown. Rows and filters are collected
    // before the wait, so a later filter change does not alter the report. A format other than
    // "pdf" or "excel" does nothing.
    const QList<ReportRow> rows = _exportRows(_filteredTransactions(m_rows, current));
    const ReportFilters exportFilters = ui::_exportFilters(current.type, current.status);
    if (format == QLatin1String("pdf")) {
        co_await ExportHelper::runPdfExport(this, context().accessToken, context().businessId, exportFilters, rows,
                                            _exportColumns(), QStringLiteral("Finance_Report"),
                                            QStringLiteral("Finance Report"));
    } else if (format == QLatin1String("excel")) {
        co_await ExportHelper::runExcelExport(this, exportFilters, rows, _exportColumns(),
                                              QStringLiteral("Finance_Report"));
    }
}
