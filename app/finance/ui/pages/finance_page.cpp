#include "app/finance/ui/pages/finance_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/finance/ui/shared_bridge.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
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

using namespace finance_ui;

namespace {

constexpr char16_t kSearch = 0xe8b6;
constexpr char16_t kAdd = 0xe145;
constexpr char16_t kReceipt = 0xef6e;
constexpr char16_t kInflow = 0xe0b5;  // call_received
constexpr char16_t kOutflow = 0xe0b2; // call_made
constexpr char16_t kView = 0xe8f4;
constexpr char16_t kEdit = 0xe3c9;

const FinanceApiClient kClient;

QWidget* idCell(const FinanceTransaction& t) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(glyphTile(kReceipt, 30));
    auto* number = textCell(t.transactionNo);
    number->setFont(AppTheme::font(12, QFont::Medium));
    row->addWidget(number, 1);
    return cell;
}

QWidget* badgeCell(TintBadge* badge) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(badge);
    row->addStretch(1);
    return cell;
}

QLabel* amountLabel(double amount) {
    auto* label = textCell(_amountText(amount, CurrencyFormatter::activeCurrencyCode()));
    label->setFont(AppTheme::font(12, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(_amountColor(amount).name()));
    return label;
}

} // namespace

FinancePage::FinancePage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent),
      m_cards(new SummaryCards),
      m_toolbar(new QWidget),
      m_toolbarGrid(new QGridLayout(m_toolbar)),
      m_type(new QComboBox),
      m_status(new QComboBox),
      m_search(new QLineEdit),
      m_export(new bridge::ExportButton),
      m_add(new ActionButton(QStringLiteral("Add"), ActionButton::Kind::primary)),
      m_footer(new TableFooter) {
    setObjectName(QStringLiteral("FinancePage"));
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

    m_type->addItems(kTypeFilters);
    m_status->addItems(kStatusFilters);
    for (QComboBox* box : {m_type, m_status}) {
        box->setFixedHeight(36);
        box->setMinimumWidth(150);
    }
    m_search->setPlaceholderText(QStringLiteral("Search transactions..."));
    m_search->setFixedHeight(36);
    m_search->addAction(AppFonts::icon(kSearch, 18, AppTheme::colors().textMuted), QLineEdit::LeadingPosition);
    m_export->setFixedHeight(36);
    m_add->setFixedHeight(36);
    m_add->setIcon(AppFonts::icon(kAdd, 18, AppTheme::colors().background));
    m_toolbarGrid->setContentsMargins(16, 16, 16, 16);
    m_toolbarGrid->setSpacing(12);
    arrangeToolbar();

    connect(m_type, &QComboBox::textActivated, this, &FinancePage::setTypeFilter);
    connect(m_status, &QComboBox::textActivated, this, &FinancePage::setStatusFilter);
    connect(m_search, &QLineEdit::textChanged, this, &FinancePage::setSearch);
    connect(m_export, &bridge::ExportButton::exportChosen, this, [this](const QString& format) { exportRows(format); });
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (this->context().onCreate) {
            this->context().onCreate();
        }
    });
    connect(m_footer, &TableFooter::previous, this, &FinancePage::previousPage);
    connect(m_footer, &TableFooter::next, this, &FinancePage::nextPage);
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, &FinancePage::render);
    render();
}

void FinancePage::load() {
    loadTransactions();
}

QCoro::Task<void> FinancePage::loadTransactions() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_rows.clear();
        m_loading = false;
        render();
        co_return;
    }
    m_loading = true;
    render();
    QPointer<FinancePage> self(this);
    try {
        QList<FinanceTransaction> rows = co_await kClient.listTransactions(ctx.accessToken, ctx.businessId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_rows = std::move(rows);
        m_loading = false;
        render();
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        render();
        showTopToast(this,
                     dynamic_cast<const FinanceApiException*>(&error) != nullptr
                         ? errorText(error)
                         : QStringLiteral("Could not load finance transactions."),
                     ToastType::error);
    }
}

void FinancePage::setTypeFilter(const QString& value) {
    m_filters.type = value.isEmpty() ? kAllTypes : value;
    m_page = 1;
    render();
}

void FinancePage::setStatusFilter(const QString& value) {
    m_filters.status = value.isEmpty() ? kAllStatus : value;
    m_page = 1;
    render();
}

void FinancePage::setSearch(const QString& text) {
    if (m_search->text() != text) {
        m_search->setText(text); // comes back here through textChanged
        return;
    }
    m_filters.search = text;
    m_page = 1;
    render();
}

void FinancePage::nextPage() {
    ++m_page;
    render();
}

void FinancePage::previousPage() {
    --m_page;
    render();
}

void FinancePage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    const bool wide = window()->width() >= kWideFrom;
    if (wide != m_wideToolbar) {
        m_wideToolbar = wide;
        arrangeToolbar();
    }
    if (wide != m_showsTable) {
        render();
    }
}

void FinancePage::arrangeToolbar() {
    for (QWidget* w : {static_cast<QWidget*>(m_type), static_cast<QWidget*>(m_status), static_cast<QWidget*>(m_search),
                       static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_add)}) {
        m_toolbarGrid->removeWidget(w);
    }
    for (int i = 0; i < 5; ++i) {
        m_toolbarGrid->setColumnStretch(i, 0);
    }
    if (m_wideToolbar) {
        m_toolbarGrid->addWidget(m_type, 0, 0);
        m_toolbarGrid->addWidget(m_status, 0, 1);
        m_toolbarGrid->addWidget(m_search, 0, 2);
        m_toolbarGrid->addWidget(m_export, 0, 3);
        m_toolbarGrid->addWidget(m_add, 0, 4);
        m_toolbarGrid->setColumnStretch(2, 1);
    } else {
        m_toolbarGrid->addWidget(m_type, 0, 0);
        m_toolbarGrid->addWidget(m_status, 0, 1);
        m_toolbarGrid->addWidget(m_search, 1, 0, 1, 2);
        m_toolbarGrid->addWidget(m_export, 2, 0);
        m_toolbarGrid->addWidget(m_add, 2, 1);
        m_toolbarGrid->setColumnStretch(0, 1);
        m_toolbarGrid->setColumnStretch(1, 1);
    }
}

void FinancePage::render() {
    m_cards->setCards(_summaryCards(_figures(m_rows), CurrencyFormatter::activeCurrencyCode()));

    const QList<FinanceTransaction> filtered = _filteredTransactions(m_rows, m_filters);
    const bridge::PageWindow window = bridge::pageWindow(static_cast<int>(filtered.size()), m_page, kRowsPerPage);
    m_page = window.page;
    const QList<FinanceTransaction> shown = filtered.mid(window.from, window.to - window.from);

    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_showsTable = this->window()->width() >= kWideFrom;
    if (m_loading) {
        m_body = centredSpinner();
    } else if (shown.isEmpty()) {
        m_body = centredMessage(QStringLiteral("No finance transactions found."));
    } else {
        m_body = m_showsTable ? buildTable(shown) : buildList(shown);
    }
    m_bodyLayout->addWidget(m_body);
    m_footer->setState(QStringLiteral("Showing %1 of %2 transactions").arg(shown.size()).arg(filtered.size()),
                       window.page, window.pages);
}

QWidget* FinancePage::buildTable(const QList<FinanceTransaction>& rows) {
    auto* table = new RecordTable({{QStringLiteral("ID"), 1.4, true},
                                   {QStringLiteral("Date"), 1.2, true},
                                   {QStringLiteral("Type"), 1.2},
                                   {QStringLiteral("Category"), 1.6},
                                   {QStringLiteral("Description"), 2.3},
                                   {QStringLiteral("Account"), 1.2},
                                   {QStringLiteral("Amount"), 1.5, true},
                                   {QStringLiteral("Status"), 1.2},
                                   {QString(), 0}});
    for (const FinanceTransaction& t : rows) {
        table->addRow({
            idCell(t),
            textCell(bridge::ordinalDateText(t.transactionDate)),
            badgeCell(new TintBadge(t.type, _typeColor(t.type))),
            textCell(t.category),
            textCell(t.description),
            textCell(t.account),
            amountLabel(t.amount),
            badgeCell(new TintBadge(t.status, _statusBadgeColor(t.status))),
            actionsButton({
                {QStringLiteral("View"), kView, false, [this, id = t.id] { context().onView ? context().onView(id) : void(); }},
                {QStringLiteral("Edit"), kEdit, false, [this, id = t.id] { context().onEdit ? context().onEdit(id) : void(); }},
                {QStringLiteral("Delete"), AppIcons::deleteOutline, true, [this, id = t.id] { confirmDelete(id); }},
            }),
        });
    }
    return table;
}

QWidget* FinancePage::buildList(const QList<FinanceTransaction>& rows) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool first = true;
    for (const FinanceTransaction& t : rows) {
        if (!first) {
            column->addWidget(dividerLine());
        }
        first = false;
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("financeEntry"));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(12);
        row->addWidget(glyphTile(t.amount >= 0 ? kInflow : kOutflow, 40), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(textLabel(t.transactionNo, 13, QFont::DemiBold));
        auto* description = mutedLabel(t.description, 12);
        texts->addWidget(description);
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        badges->addWidget(new TintBadge(t.type, _typeColor(t.type)));
        badges->addWidget(new TintBadge(t.status, _statusBadgeColor(t.status)));
        badges->addStretch(1);
        texts->addLayout(badges);
        row->addLayout(texts, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        auto* amount = amountLabel(t.amount);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        right->addWidget(amount);
        auto* where = mutedLabel(t.account + QStringLiteral(" - ") + bridge::ordinalDateText(t.transactionDate), 11);
        where->setAlignment(Qt::AlignRight);
        right->addWidget(where);
        row->addLayout(right);
        row->addWidget(actionsButton({
                           {QStringLiteral("View"), kView, false, [this, id = t.id] { context().onView ? context().onView(id) : void(); }},
                           {QStringLiteral("Edit"), kEdit, false, [this, id = t.id] { context().onEdit ? context().onEdit(id) : void(); }},
                           {QStringLiteral("Delete"), AppIcons::deleteOutline, true, [this, id = t.id] { confirmDelete(id); }},
                       }),
                       0, Qt::AlignTop);
        column->addWidget(entry);
    }
    return list;
}

void FinancePage::confirmDelete(const QString& id) {
    QPointer<FinancePage> self(this);
    DeleteDialog::open(this, QStringLiteral("Delete Transaction"),
                       QStringLiteral("Delete this transaction? This action cannot be undone."),
                       [self, id]() -> QCoro::Task<void> {
                           if (self) {
                               co_await self->deleteTransaction(id);
                           }
                       });
}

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
        failure = std::current_exception();
        if (self) {
            showTopToast(this,
                         dynamic_cast<const FinanceApiException*>(&error) != nullptr
                             ? errorText(error)
                             : QStringLiteral("Could not delete transaction."),
                         ToastType::error);
        }
    }
    if (failure) {
        if (self) {
            m_deleting = false;
        }
        std::rethrow_exception(failure);
    }
    if (!self) {
        co_return;
    }
    showTopToast(this, QStringLiteral("Transaction deleted."));
    co_await loadTransactions();
    if (self) {
        m_deleting = false;
    }
}

QCoro::Task<void> FinancePage::exportRows(QString format) {
    const QList<ReportRow> rows = _exportRows(_filteredTransactions(m_rows, m_filters));
    const ReportFilters filters = _exportFilters(m_filters);
    if (format == QLatin1String("pdf")) {
        co_await ExportHelper::runPdfExport(this, context().accessToken, context().businessId, filters, rows,
                                            _exportColumns(), QStringLiteral("Finance_Report"),
                                            QStringLiteral("Finance Report"));
    } else if (format == QLatin1String("excel")) {
        co_await ExportHelper::runExcelExport(this, filters, rows, _exportColumns(), QStringLiteral("Finance_Report"));
    }
}
