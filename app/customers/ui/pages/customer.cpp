#include "app/customers/ui/pages/customer.hpp"

#include "app/customers/ui/widgets/customer_badges.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/top_toast.hpp"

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

const QStringList kStatuses{QStringLiteral("All Status"), QStringLiteral("Active"), QStringLiteral("Inactive"),
                            QStringLiteral("VIP"), QStringLiteral("Blocked")};

/// The small square with the customer icon before a row's code or a card.
class IconSquare : public QWidget {
public:
    explicit IconSquare(char16_t glyph, int size = 32) : m_glyph(glyph) {
        setFixedSize(size, size);
        connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppThemeColors c = AppTheme::colors();
        p.setPen(Qt::NoPen);
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        AppFonts::paintIcon(p, QRectF(rect()), m_glyph, width() * 0.55, c.textMuted);
    }

private:
    char16_t m_glyph;
};

QWidget* idCell(const CustomerRecord& c) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(16, 0, 4, 0);
    row->setSpacing(8);
    row->addWidget(new IconSquare(PageIcons::person, 24));
    auto* text = new ui::ElidedLabel(c.displayId(), {.medium = true});
    text->setObjectName(QStringLiteral("cellText"));
    row->addWidget(text, 1);
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

QWidget* badgeCell(const QString& text, const QColor& color) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(16, 0, 8, 0);
    row->addWidget(new ui::Badge(text, color));
    row->addStretch(1);
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

} // namespace

CustomerPage::CustomerPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("customerPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);
    m_cards = new SummaryCards({}, content);
    column->addWidget(m_cards);
    column->addSpacing(24);

    auto* card = new QFrame(content);
    card->setProperty("card", true);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    buildToolbar(cardColumn);
    cardColumn->addWidget(ui::sectionDivider(0.6));

    auto* bodyHolder = new QWidget(card);
    m_body = new QStackedLayout(bodyHolder);
    m_message = new ui::CenteredMessage(bodyHolder);
    m_message->setMinimumHeight(160);
    m_table = new ui::FlexTable({{QStringLiteral("ID"), 1.4, true},
                                 {QStringLiteral("Name"), 2.0},
                                 {QStringLiteral("Phone"), 1.4},
                                 {QStringLiteral("Email"), 2.2},
                                 {QStringLiteral("Source"), 1.2},
                                 {QStringLiteral("Spend"), 1.5, true},
                                 {QStringLiteral("Last Purchase"), 1.4},
                                 {QStringLiteral("Status"), 1.1},
                                 {QString(), 0}},
                                bodyHolder);
    m_cardList = new QWidget(bodyHolder);
    m_cardListLayout = new QVBoxLayout(m_cardList);
    m_cardListLayout->setContentsMargins(0, 0, 0, 0);
    m_cardListLayout->setSpacing(0);
    m_body->addWidget(m_message);
    m_body->addWidget(m_table);
    m_body->addWidget(m_cardList);
    cardColumn->addWidget(bodyHolder);

    cardColumn->addWidget(ui::sectionDivider(0.6));
    m_footer = new ui::TableFooter(QStringLiteral("customers"), card);
    cardColumn->addWidget(m_footer);
    connect(m_footer, &ui::TableFooter::previousPage, this, [this] {
        m_state.previousPage();
        redraw();
    });
    connect(m_footer, &ui::TableFooter::nextPage, this, [this] {
        m_state.nextPage();
        redraw();
    });
    column->addWidget(card);
    column->addStretch(1);
    scroll->setWidget(content);
    redraw();
}

void CustomerPage::buildToolbar(QBoxLayout* column) {
    m_toolbar = new QWidget;
    m_toolbarGrid = new QGridLayout(m_toolbar);
    m_toolbarGrid->setContentsMargins(16, 16, 16, 16);
    m_toolbarGrid->setHorizontalSpacing(12);
    m_toolbarGrid->setVerticalSpacing(12);
    m_sourceDropdown = new ui::FilterDropdown({QStringLiteral("All Sources")}, m_sourceFilter, m_toolbar);
    m_statusFilter = new ui::FilterDropdown(kStatuses, m_state.statusFilter, m_toolbar);
    m_search = new QLineEdit(m_toolbar);
    ui::_inputDecoration(m_search, QStringLiteral("Search customers..."), {.contentPadding = std::nullopt, .suffixIcon = PageIcons::search});
    m_search->setFixedHeight(36);
    m_export = new ui::ExportButton(m_toolbar);
    m_add = ui::addButton();
    m_add->setParent(m_toolbar);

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
        if (context().onCreate) {
            context().onCreate();
        }
    });
    column->addWidget(m_toolbar);
    m_wideToolbar = false; // forces the first arrangement
    arrangeToolbar();
}

void CustomerPage::arrangeToolbar() {
    const bool wide = ui::windowWidth(this) >= kWide;
    if (wide == m_wideToolbar && m_toolbarGrid->count() > 0) {
        return;
    }
    m_wideToolbar = wide;
    for (QWidget* w : {static_cast<QWidget*>(m_sourceDropdown), static_cast<QWidget*>(m_statusFilter),
                       static_cast<QWidget*>(m_search), static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_add)}) {
        m_toolbarGrid->removeWidget(w);
    }
    for (int c = 0; c < 5; ++c) {
        m_toolbarGrid->setColumnStretch(c, 0);
    }
    if (wide) {
        m_sourceDropdown->setFixedWidth(160);
        m_statusFilter->setFixedWidth(150);
        m_toolbarGrid->addWidget(m_sourceDropdown, 0, 0);
        m_toolbarGrid->addWidget(m_statusFilter, 0, 1);
        m_toolbarGrid->addWidget(m_search, 0, 2);
        m_toolbarGrid->addWidget(m_export, 0, 3);
        m_toolbarGrid->addWidget(m_add, 0, 4);
        m_toolbarGrid->setColumnStretch(2, 1);
    } else {
        m_sourceDropdown->setMinimumWidth(0);
        m_sourceDropdown->setMaximumWidth(QWIDGETSIZE_MAX);
        m_statusFilter->setMinimumWidth(0);
        m_statusFilter->setMaximumWidth(QWIDGETSIZE_MAX);
        m_toolbarGrid->addWidget(m_sourceDropdown, 0, 0);
        m_toolbarGrid->addWidget(m_statusFilter, 0, 1);
        m_toolbarGrid->addWidget(m_search, 1, 0, 1, 2);
        m_toolbarGrid->addWidget(m_export, 2, 0);
        m_toolbarGrid->addWidget(m_add, 2, 1);
        m_toolbarGrid->setColumnStretch(0, 1);
        m_toolbarGrid->setColumnStretch(1, 1);
    }
}

void CustomerPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    const bool wasWide = m_wideToolbar;
    arrangeToolbar();
    if (wasWide != m_wideToolbar) {
        redraw();
    }
}

void CustomerPage::load() {
    QCoro::connect(reload(), this, [] {});
}

QCoro::Task<void> CustomerPage::reload() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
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
        QList<CustomerRecord> customers = co_await ctx.clients->customers.listCustomers(ctx.accessToken, ctx.businessId);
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
    redraw();
    emit loaded();
}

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
        active += c.status == QLatin1String("Active");
        vip += c.status == QLatin1String("VIP");
        blocked += c.status == QLatin1String("Blocked");
    }
    m_cards->setCards({
        {QStringLiteral("TOTAL CUSTOMERS"), QString::number(m_customers.size()), QString(), true, AppIcons::customers,
         QColor(0x25, 0x63, 0xEB), QStringLiteral("all time")},
        {QStringLiteral("ACTIVE"), QString::number(active), QString(), true, AppIcons::success, QColor(0x16, 0xA3, 0x4A),
         QStringLiteral("purchasing regularly")},
        {QStringLiteral("VIP"), QString::number(vip), QString(), true, 0xe838 /* star */, QColor(0x93, 0x33, 0xEA),
         QStringLiteral("priority customers")},
        {QStringLiteral("BLOCKED"), QString::number(blocked), QString(), false, 0xe14b /* block */,
         QColor(0xDC, 0x26, 0x26), QStringLiteral("restricted customers")},
    });

    QStringList sourceChoices{QStringLiteral("All Sources")};
    sourceChoices.append(m_sources);
    m_sourceDropdown->setChoices(sourceChoices, m_sourceFilter);
    m_statusFilter->setValue(m_state.statusFilter);

    const QList<CustomerRecord> matches = filteredCustomers();
    const int page = m_state.clampPage(matches.size());
    const QList<CustomerRecord> rows = ui::pageRows(matches, page);
    m_footer->setState(rows.size(), matches.size(), page, ui::pageCount(matches.size()));

    if (m_state.loading) {
        m_message->showLoading();
        m_body->setCurrentWidget(m_message);
    } else if (!m_state.error.isEmpty()) {
        m_message->showText(m_state.error);
        m_body->setCurrentWidget(m_message);
    } else if (rows.isEmpty()) {
        m_message->showText(QStringLiteral("No customers found."));
        m_body->setCurrentWidget(m_message);
    } else if (ui::windowWidth(this) >= kWide) {
        fillTable(rows);
        m_body->setCurrentWidget(m_table);
    } else {
        fillCards(rows);
        m_body->setCurrentWidget(m_cardList);
    }
}

QWidget* CustomerPage::actionsFor(const QString& customerId) {
    auto* actions = new ui::RowActionsButton();
    connect(actions, &ui::RowActionsButton::chosen, this,
            [this, customerId](const QString& value) { runAction(customerId, value); });
    return actions;
}

void CustomerPage::fillTable(const QList<CustomerRecord>& rows) {
    m_table->clearRows();
    for (const CustomerRecord& c : rows) {
        m_table->addRow({idCell(c), ui::_td(c.name, {.medium = true}), ui::_td(c.phone), ui::_td(c.email),
                         badgeCell(c.source, QColor()), ui::_td(ui::_currencyText(c.totalSpend), {.medium = true}),
                         ui::_td(c.lastPurchase), badgeCell(c.status, customerStatusColor(c.status)),
                         actionsFor(c.id)});
    }
}

void CustomerPage::fillCards(const QList<CustomerRecord>& rows) {
    while (QLayoutItem* item = m_cardListLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    bool first = true;
    for (const CustomerRecord& c : rows) {
        if (!first) {
            m_cardListLayout->addWidget(ui::cardListDivider());
        }
        first = false;
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("customerCard"));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(12);
        row->addWidget(new IconSquare(PageIcons::person, 36), 0, Qt::AlignTop);
        auto* middle = new QVBoxLayout;
        middle->setSpacing(4);
        middle->addWidget(new ui::ElidedLabel(c.name, {.bold = true}));
        middle->addWidget(new ui::ElidedLabel(c.phone + QStringLiteral(" - ") + c.email, {.muted = true, .pixelSize = 12}));
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        badges->addWidget(new ui::Badge(c.source));
        badges->addWidget(new ui::Badge(c.status, customerStatusColor(c.status)));
        badges->addStretch(1);
        middle->addLayout(badges);
        row->addLayout(middle, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        auto* spend = new QLabel(ui::_currencyText(c.totalSpend));
        spend->setFont(AppTheme::font(13, QFont::DemiBold));
        auto* last = new QLabel(c.lastPurchase);
        last->setFont(AppTheme::font(11.5));
        right->addWidget(spend, 0, Qt::AlignRight);
        right->addWidget(last, 0, Qt::AlignRight);
        row->addLayout(right);
        row->addWidget(actionsFor(c.id), 0, Qt::AlignVCenter);
        m_cardListLayout->addWidget(entry);
    }
}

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
                               if (self) {
                                   co_await self->deleteCustomer(customerId);
                               }
                           });
    }
}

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
    co_await reload();
    if (self) {
        showTopToast(self, QStringLiteral("Customer deleted successfully"));
    }
}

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
