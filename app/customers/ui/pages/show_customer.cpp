/*
 * Loads one customer and shows it as a read-only card built from the stored record. A stacked
 * layout switches between a message (loading, error or nothing chosen) and the frame with the
 * card. load() and a change of record both run loadCustomer(), which stores the answer in
 * m_customer and calls showCustomer() to build a new card. Crossing the width limit in
 * resizeEvent() rebuilds the card from m_customer without another request. The edit button hands
 * over to a callback or opens the edit page itself.
 */
#include "app/customers/ui/pages/show_customer.hpp"

#include "app/customers/ui/pages/edit_customer.hpp"
#include "app/customers/ui/widgets/customer_badges.hpp"
#include "app/shared/shell/page_stack.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Trimming only decides whether the text counts as blank: "  " gives the fallback, while " Ann "
// comes back with its spaces.
QString notSet(const QString& text, const QString& fallback = QStringLiteral("Not set")) {
    return text.trimmed().isEmpty() ? fallback : text;
}

/// The card of the detail page: the card colour with a thin outline.
class DetailCard : public QWidget {
public:
    DetailCard() {
        // The colours are read anew in paintEvent(), so a repaint is enough to follow a theme
        // change.
        connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::withOpacity(AppTheme::colors().border, 0.5), 1));
        p.setBrush(AppTheme::current().cardColor);
        // A 1 px pen is centred on its path, so the half-pixel inset puts the outline on whole
        // pixels. For a card 100 px wide the path runs from 0.5 to 99.5, and the line covers the
        // first and last pixel columns instead of being cut at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

QLabel* text(const QString& value, double size, QFont::Weight weight, bool muted) {
    auto* label = new QLabel(value);
    label->setFont(AppTheme::font(size, weight));
    label->setWordWrap(true);
    setTextRole(label, muted ? ColorRole::muted : ColorRole::text);
    return label;
}

/// A section's column with the detail pages' padding.
QVBoxLayout* section(QVBoxLayout* card, QWidget* page, int top = -1) {
    // Created without a parent; adding it to the card's layout below makes the card its owner.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    const int p = ui::_detailSectionPadding(page);
    // A negative `top` means the same padding as the other sides. The actions section passes 12 to
    // sit closer to its divider, and 0 would really give no top padding.
    column->setContentsMargins(p, top < 0 ? p : top, p, p);
    column->setSpacing(12);
    card->addWidget(holder);
    return column;
}

} // namespace

ShowCustomerPage::ShowCustomerPage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent), m_message(new ui::CenteredMessage), m_frame(new ui::PageFrame) {
    setObjectName(QStringLiteral("showCustomerPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (this->context().standalone) {
        auto* bar = new ui::PageTopBar(QStringLiteral("Customer"), this);
        connect(bar, &ui::PageTopBar::back, this, [this] { ui::_cancel(this->context().onBack, this); });
        column->addWidget(bar);
        setAutoFillBackground(true);
    }
    auto* holder = new QWidget(this);
    m_stack = new QStackedLayout(holder);
    // Added first, so the stack starts on the message and the empty frame stays hidden until a
    // customer has arrived.
    m_stack->addWidget(m_message);
    m_stack->addWidget(m_frame);
    column->addWidget(holder, 1);
}

void ShowCustomerPage::load() {
    m_started = true;
    QCoro::connect(loadCustomer(), this, [] {});
}

// Does nothing before the first load(), which reads the newest context by itself.
void ShowCustomerPage::contextChanged(const PageContext& previous) {
    if (m_started && context().otherRecordInSession(previous)) {
        load();
    }
}

QCoro::Task<void> ShowCustomerPage::loadCustomer() {
    const quint64 generation = beginLoad();
    // The request uses this copy, so token, business and record id stay together even if the
    // page's context changes while it waits.
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    if (!ctx.hasSession() || id.isEmpty()) {
        // Dropping the record also stops resizeEvent() from rebuilding the old card and bringing
        // it in front of the message.
        m_customer.reset();
        m_message->showText(kChooseCustomerText);
        m_stack->setCurrentWidget(m_message);
        emit loaded();
        co_return;
    }
    m_message->showLoading();
    m_stack->setCurrentWidget(m_message);
    QPointer<ShowCustomerPage> self(this);
    try {
        CustomerRecord customer = co_await ctx.clients->customers.getCustomer(ctx.accessToken, ctx.businessId, id);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_customer = std::move(customer);
        showCustomer();
    } catch (const std::exception& e) {
        // A failure of an overtaken load is dropped like its answer would be; otherwise an old
        // error could cover the newer customer.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_customer.reset();
        m_message->showText(errorText(e));
        m_stack->setCurrentWidget(m_message);
    }
    emit loaded();
}

void ShowCustomerPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    const bool wide = ui::windowWidth(this) >= 700;
    // Only crossing 700 px rebuilds the card: going from 690 to 710 does, going from 710 to 900
    // does not. Without this test each step of a window drag would create all the widgets again.
    if (m_customer && wide != m_wideHistory) {
        showCustomer();
    }
}

// Needs a value in m_customer, which is dereferenced unchecked. The width class is noted before
// building, so resizeEvent() compares against the card that is on screen.
void ShowCustomerPage::showCustomer() {
    m_wideHistory = ui::windowWidth(this) >= 700;
    m_card = buildCard(*m_customer);
    m_frame->setContent(m_card);
    m_stack->setCurrentWidget(m_frame);
}

// The card is a snapshot: its labels copy the record's texts and do not follow later changes, so
// new data needs a new card. Sections are stacked in one column without spacing, and the gaps come
// from each section's own padding.
QWidget* ShowCustomerPage::buildCard(const CustomerRecord& c) {
    auto* card = new DetailCard;
    card->setObjectName(QStringLiteral("customerCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    QVBoxLayout* header = section(column, this);
    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(14);
    headRow->addWidget(new ui::IconTile(PageIcons::person, 48), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(text(c.name, 18, QFont::DemiBold, false));
    names->addWidget(text(c.phone + QStringLiteral(" - ") + notSet(c.email, QStringLiteral("No email")), 13,
                          QFont::Normal, true));
    names->addWidget(text(QStringLiteral("Customer ") + c.displayId(), 12, QFont::Medium, true));
    // The stretch gives the names the free width, which pushes the status badge to the right edge
    // and lets long names wrap.
    headRow->addLayout(names, 1);
    headRow->addWidget(new ui::Badge(c.status, customerStatusRole(c.status)), 0, Qt::AlignTop);
    header->addLayout(headRow);
    column->addWidget(ui::sectionDivider());

    // Key figures and the money summary.
    QVBoxLayout* figures = section(column, this);
    // A since date that cannot be read as a day is shown as today, the same fallback the form
    // uses.
    const QDate since = ui::calendarDay(c.customerSince);
    figures->addWidget(new ui::MetricGrid({
        {QStringLiteral("Customer Since"), DateFormatter::formatWithOrdinal(since.isValid() ? since : QDate::currentDate())},
        {QStringLiteral("Type"), c.customerType},
        {QStringLiteral("Source"), notSet(c.source)},
        {QStringLiteral("Last Purchase"), c.lastPurchase},
        {QStringLiteral("Total Spend"), ui::_currencyText(c.totalSpend)},
    }));
    figures->addSpacing(12);
    figures->addWidget(new ui::SummaryRow(QStringLiteral("Lifetime Sales"), ui::_currencyText(c.totalSpend), false, nullptr, 13));
    figures->addWidget(new ui::SummaryRow(QStringLiteral("Average Order Value"), ui::_currencyText(0), false, nullptr, 13));
    figures->addWidget(new ui::SummaryRow(QStringLiteral("Credit Limit"), ui::_currencyText(c.creditLimit), false, nullptr, 13));
    figures->addWidget(ui::sectionDivider());
    auto* receivable = new ui::SummaryRow(QStringLiteral("Receivable Balance"), QString(), true, nullptr, 13);
    receivable->setObjectName(QStringLiteral("receivableRow"));
    // Only a positive balance gets the danger colour: 250 is marked, while 0 and -50 keep the
    // normal one.
    receivable->setValue(ui::_currencyText(c.openingBalance),
                         c.openingBalance > 0 ? ColorRole::danger : ColorRole::none);
    figures->addWidget(receivable);
    column->addWidget(ui::sectionDivider());

    // Details.
    QVBoxLayout* details = section(column, this);
    details->addWidget(ui::sectionTitle(QStringLiteral("Customer Details")));
    details->addWidget(new ui::SummaryRow(QStringLiteral("Company / Organization"), notSet(c.company), false, nullptr, 13));
    details->addWidget(new ui::SummaryRow(QStringLiteral("Delivery Area"), notSet(c.address), false, nullptr, 13));
    details->addWidget(new ui::SummaryRow(QStringLiteral("Preferred Channel"), notSet(c.source), false, nullptr, 13));
    details->addWidget(new ui::SummaryRow(QStringLiteral("Notes"), notSet(c.notes, QStringLiteral("No notes")), false, nullptr, 13));
    column->addWidget(ui::sectionDivider());

    // Purchase history and activity: nothing reads a customer's sales or
    // events, so both show their empty state instead of invented entries.
    QVBoxLayout* history = section(column, this);
    history->addWidget(ui::sectionTitle(QStringLiteral("Purchase History")));
    history->addWidget(text(QStringLiteral("No purchases recorded yet."), 13, QFont::Normal, true));
    column->addWidget(ui::sectionDivider());
    QVBoxLayout* activity = section(column, this);
    activity->addWidget(ui::sectionTitle(QStringLiteral("Customer Activity")));
    activity->addWidget(text(QStringLiteral("No activity recorded yet."), 13, QFont::Normal, true));

    // Actions.
    QVBoxLayout* actions = section(column, this, 12);
    auto* cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    auto* edit = new ui::ActionButton(QStringLiteral("Edit Customer"), ui::ButtonKind::primary);
    edit->setObjectName(QStringLiteral("editCustomerButton"));
    // The context is read at the click, not when the card is built, so a callback replaced in the
    // meantime is the one that runs.
    connect(cancel, &QPushButton::clicked, this, [this] { ui::_cancel(context().onBack, this); });
    connect(edit, &QPushButton::clicked, this, &ShowCustomerPage::editCustomer);
    actions->addWidget(new ui::ButtonRow(cancel, edit, 560));
    return card;
}

// Tries three ways in order: the context's onEdit, a push onto the nearest enclosing PageStack,
// and a window of its own.
void ShowCustomerPage::editCustomer() {
    const PageContext ctx = context();
    if (ctx.onEdit) {
        ctx.onEdit(QString());
        return;
    }
    // Filled field by field instead of copied from `ctx`, so this page's own callbacks, such as
    // onBack, do not travel to the edit page.
    PageContext editContext;
    editContext.kind = PageKind::EditCustomerPage;
    editContext.title = QStringLiteral("Edit Customer");
    editContext.accessToken = ctx.accessToken;
    editContext.businessId = ctx.businessId;
    editContext.clients = ctx.clients;
    editContext.recordId = ctx.recordId;
    editContext.standalone = true;
    auto* page = new EditCustomerPage(editContext);
    // The search climbs from the direct parent, so with nested stacks the innermost one takes the
    // page.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) {
            stack->push(page);
            return;
        }
    }
    // Without a stack the page has no parent to delete it, so closing its window must do so. It
    // opens at the size of the current window.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(window()->size());
    page->show();
}
