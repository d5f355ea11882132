/*
 * Loads one supplier and shows it as a card of stacked sections, with loading and error states in
 * its place when there is nothing to show. loadSupplier sets the loading flag, the error and the
 * record, and showState picks the view from these three. The card is built in code from the record
 * and built again when a new record arrives or when a resize crosses the width limit. Answers that
 * come back after the page is gone or after a newer load began are dropped.
 */
#include "app/suppliers/ui/pages/show_supplier_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/ui/widgets/page_bits.hpp"
#include "app/purchasing/ui/widgets/page_states.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/suppliers/ui/pages/supplier_form_page.hpp"
#include "app/suppliers/ui/pages/supplier_status.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace purchasing_ui;

namespace {

// Only empty text takes the fallback; text of blanks is shown as it is.
QString orNotSet(const QString& text, const QString& fallback = QStringLiteral("Not set")) {
    return text.isEmpty() ? fallback : text;
}

QWidget* emptyState(const QString& text) {
    auto* label = plain(text, 13);
    // The style sheet below selects by this name, so the two must change together.
    label->setObjectName(QStringLiteral("emptyState"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(64);
    setTextRole(label, ColorRole::muted);
    setBorderRole(label, ColorRole::border);
    label->setStyleSheet(QStringLiteral("QLabel#emptyState { border-style: dashed; border-radius: 6px; }"));
    return label;
}

} // namespace

// Builds the lasting shell only: the states widget, the frame in it and the card in the frame.
// detailCard hands back the card's layout through m_cardLayout, which buildContent needs later.
// The closing showState shows the loading view, as m_loading starts out true.
ShowSupplierPage::ShowSupplierPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("ShowSupplierPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // this-> is needed here: the plain name is the constructor's parameter, which has already been
    // moved into the base class.
    m_states = new PageStates(this->context().standalone, QStringLiteral("Supplier"), [this] { cancel(); }, this);
    column->addWidget(m_states);
    auto* frame = new ui::PageFrame;
    frame->setContent(detailCard(&m_cardLayout));
    m_states->setContent(frame);
    showState();
}

QString ShowSupplierPage::messageText() const {
    return m_states->messageText();
}

// The task isn't awaited; loadSupplier catches request errors itself and shows them on the page.
void ShowSupplierPage::load() {
    loadSupplier();
}

// Only a change of the record alone starts a new load here; other context changes don't.
void ShowSupplierPage::contextChanged(const PageContext& previous) {
    if (onlyRecordChanged(previous, context())) {
        loadSupplier();
    }
}

QCoro::Task<void> ShowSupplierPage::loadSupplier() {
    // Taken before the checks, so that the early exit below also begins a new generation and an
    // older request can't overwrite its message.
    const quint64 generation = beginLoad();
    // A copy, because the page's context can change while the request is running.
    const PageContext ctx = context();
    if (!ctx.hasSession() || !ctx.recordId) {
        m_loading = false;
        m_error = QStringLiteral("Sign in, select a business, and choose a supplier.");
        showState();
        co_return;
    }
    // The previous record stays in m_supplier, but showState hides it while the loading flag or an
    // error is set.
    m_loading = true;
    m_error.reset();
    showState();
    // The page can be deleted during the await. After it, self must be tested first, since
    // isCurrentLoad and the fields belong to the page.
    QPointer self(this);
    try {
        SupplierRecord supplier = co_await ctx.clients->suppliers.getSupplier(ctx.accessToken, ctx.businessId, *ctx.recordId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_supplier = std::move(supplier);
        // Forces a rebuild. Without it, a second supplier loaded at the same width would find the
        // layout unchanged in buildContent and the old card would stay.
        m_builtWide = -1;
        m_loading = false;
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        m_error = errorText(error);
    }
    showState();
}

void ShowSupplierPage::showState() {
    // Loading goes before an error, and an error before a record. Content is reached only with a
    // record present, which buildContent relies on.
    if (m_loading) {
        m_states->showLoading();
    } else if (m_error || !m_supplier) {
        m_states->showText(m_error.value_or(QString()));
    } else {
        m_states->showContent();
        buildContent();
    }
}

void ShowSupplierPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    // The same condition as for content in showState; it keeps buildContent from reading an empty
    // m_supplier.
    if (!m_loading && !m_error && m_supplier) {
        buildContent();
    }
}

// Builds the whole card from m_supplier, which must hold a value. It is cheap to call on every
// resize, because it returns early unless the narrow or wide form has changed or m_builtWide was
// reset.
void ShowSupplierPage::buildContent() {
    const int padding = ui::_detailSectionPadding(this);
    const QMargins frame = ui::pageFrameMargins(ui::windowWidth(this));
    // The width left for content inside the card. Taking margins and padding of 24 a side and a
    // maximum that doesn't apply, a page 700 wide gives 700 - 48 - 48 = 604, which is wide; one of
    // 640 gives 544, which is narrow.
    const int inner = std::min(ui::PageFrame::kMaxWidth, width() - frame.left() - frame.right()) - 2 * padding;
    const int wide = inner >= 560 ? 1 : 0;
    if (wide == m_builtWide && m_content != nullptr) {
        return;
    }
    m_builtWide = wide;
    if (m_content != nullptr) {
        // deleteLater leaves the old card in the layout until control returns to the event loop.
        // Hiding it first keeps it from taking up space beside the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    const SupplierRecord& s = *m_supplier;
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("supplierDetail"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Adds one section in a padded widget of its own, with a divider before all but the first: the
    // six sections below get five dividers.
    const auto add = [&](QLayout* layout) {
        if (column->count() > 0) {
            column->addWidget(ui::sectionDivider());
        }
        auto* part = new QWidget;
        layout->setContentsMargins(padding, padding, padding, padding);
        part->setLayout(layout);
        column->addWidget(part);
    };

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new ui::IconTile(AppIcons::suppliers, 48, ColorRole::accent), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(plain(s.name, 18, QFont::Bold));
    texts->addWidget(new ui::ElidedLabel(s.phone + QStringLiteral(" - ") + orNotSet(s.email, QStringLiteral("No email")),
                                         {.muted = true}));
    texts->addWidget(mutedPlain(QStringLiteral("Supplier ") + s.displayId(), 12, QFont::Medium));
    header->addLayout(texts, 1);
    header->addWidget(new ui::Badge(s.status, supplierStatusRole(s.status)), 0, Qt::AlignTop);
    add(header);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(24);
    // A supplier without a stored date shows today's date here, the same day the edit form fills
    // in.
    figures->addWidget(new ui::MetricGrid(
        {{QStringLiteral("Supplier Since"),
          DateFormatter::formatWithOrdinal(s.supplierSince ? ui::calendarDay(s.supplierSince) : QDate::currentDate())},
         {QStringLiteral("Type"), s.supplierType},
         {QStringLiteral("Category"), orNotSet(s.category)},
         {QStringLiteral("Last Supply"), s.lastSupply},
         {QStringLiteral("Total Purchases"), ui::_currencyText(s.totalPurchases)}}));
    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("valueSummary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    setFillRole(summary, ColorRole::surfaceAt70);
    // Selecting by object name keeps the rounded corners off the child widgets.
    summary->setStyleSheet(QStringLiteral("QWidget#valueSummary { border-radius: 10px; }"));
    auto* rows = new QVBoxLayout(summary);
    rows->setContentsMargins(16, 12, 16, 12);
    const auto row = [&](const QString& label, const QString& value, bool bold, ColorRole role = ColorRole::none) {
        auto* r = new ui::SummaryRow(label, QString(), bold, nullptr, 13);
        r->setValue(value, role);
        rows->addWidget(r);
    };
    row(QStringLiteral("Lifetime Purchases"), ui::_currencyText(s.totalPurchases), false);
    // A fixed text: the supplier record carries no count of orders.
    row(QStringLiteral("Open Purchase Orders"), QStringLiteral("0"), false);
    row(QStringLiteral("Payment Terms"), orNotSet(s.paymentTerms), false);
    rows->addWidget(ui::sectionDivider());
    // A balance owed is red in both themes; none takes the text colour of the theme shown.
    row(QStringLiteral("Payable Balance"), ui::_currencyText(s.outstanding), true,
        s.outstanding > 0 ? ColorRole::danger : ColorRole::none);
    figures->addWidget(summary);
    add(figures);

    auto* details = new QVBoxLayout;
    details->setSpacing(8);
    details->addWidget(ui::sectionTitle(QStringLiteral("Supplier Details")));
    for (const auto& [label, value] : QList<std::pair<QString, QString>>{
             {QStringLiteral("Contact Person"), orNotSet(s.contactPerson)},
             {QStringLiteral("Pickup Area"), orNotSet(s.address)},
             {QStringLiteral("Tax ID / TIN"), orNotSet(s.taxId)},
             {QStringLiteral("Notes"), orNotSet(s.notes, QStringLiteral("No notes"))}}) {
        details->addWidget(new ui::SummaryRow(label, value, false, nullptr, 13));
    }
    add(details);

    auto* orders = new QVBoxLayout;
    orders->setSpacing(12);
    orders->addWidget(ui::sectionTitle(QStringLiteral("Purchase Orders")));
    orders->addWidget(emptyState(QStringLiteral("No purchase orders recorded for this supplier.")));
    add(orders);

    auto* activity = new QVBoxLayout;
    activity->setSpacing(12);
    activity->addWidget(ui::sectionTitle(QStringLiteral("Supplier Activity")));
    activity->addWidget(emptyState(QStringLiteral("No activity recorded yet.")));
    add(activity);

    // The one place where the wide flag shapes the card: buttons side by side when wide, stacked
    // when narrow.
    auto* actions = new QBoxLayout((wide & 1) != 0 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    actions->setSpacing(12);
    auto* cancelButton = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    auto* editButton = new ui::ActionButton(QStringLiteral("Edit Supplier"), ui::ButtonKind::primary);
    cancelButton->setObjectName(QStringLiteral("supplierCancel"));
    editButton->setObjectName(QStringLiteral("supplierEdit"));
    // Each build makes new buttons, and the old connections go with the old ones, so a click never
    // runs twice after a rebuild.
    connect(cancelButton, &QPushButton::clicked, this, &ShowSupplierPage::cancel);
    connect(editButton, &QPushButton::clicked, this, &ShowSupplierPage::editSupplier);
    actions->addWidget(cancelButton, 1);
    actions->addWidget(editButton, 1);
    add(actions);
    m_cardLayout->addWidget(m_content);
}

// If the host supplies onEdit, it does the navigation. Otherwise the page pushes an edit page of
// its own, with a copy of this context and so the same session and record.
void ShowSupplierPage::editSupplier() {
    if (context().onEdit) {
        context().onEdit(QString());
        return;
    }
    PageContext ctx = context();
    ctx.kind = PageKind::EditSupplierPage;
    ctx.standalone = true;
    // The pushed page must not run the callbacks of this page's host, so all four are cleared in
    // the copy.
    ctx.onBack = nullptr;
    ctx.onEdit = nullptr;
    ctx.onCancel = nullptr;
    ctx.onSaved = nullptr;
    pushRoute(this, new EditSupplierPage(ctx));
}

void ShowSupplierPage::cancel() {
    ui::_cancel(context().onBack, this);
}
