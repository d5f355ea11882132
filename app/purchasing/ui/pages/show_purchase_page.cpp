/*
 * Shows one purchase order in full and lets the user edit, share, print or receive it.
 * loadPurchase fetches the record into m_order, showState chooses between loading, message and
 * content, and buildOrder stacks the sections, rebuilding them when the record or the width class
 * changes. The flags m_sharing, m_printing and m_receiving guard the slow actions, and
 * refreshButtons carries them to the buttons. Receiving goes from a dialog to submitReceipt, which
 * answers the dialog and then loads the order afresh. Coroutines may outlive the page, so after a
 * wait they check a QPointer before touching it.
 */
#include "app/purchasing/ui/pages/show_purchase_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/api/purchasing_api_client.hpp"
#include "app/purchasing/ui/pages/purchase_form_page.hpp"
#include "app/purchasing/ui/pages/purchase_output.hpp"
#include "app/purchasing/ui/pages/receive_dialog.hpp"
#include "app/purchasing/ui/widgets/page_bits.hpp"
#include "app/purchasing/ui/widgets/page_states.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>


using namespace purchasing_ui;

namespace {

// Limits on the width left inside the section padding, not on the window's width. The section
// limit is the larger, so whenever the tables fit, the buttons fit on one row too.
constexpr int kWideSection = 680;
constexpr int kWideActions = 640;

// The match is exact, letter case included; a status outside these three, even "received", falls
// through to amber.
ColorRole statusRole(const QString& status) {
    if (status == QLatin1String("Received")) {
        return ColorRole::success;
    }
    if (status == QLatin1String("Cancelled")) {
        return ColorRole::danger;
    }
    if (status == QLatin1String("Ordered")) {
        return ColorRole::accent;
    }
    return ColorRole::amber;
}

// Ignores letter case, as the receive dialog does when it picks out serial lines, so a line
// labelled "Serial" here is one the dialog asks serials for. Any other type, an empty one
// included, reads as "Bulk".
QString trackingLabel(const QString& type) {
    return type.toLower() == QLatin1String("serial") ? QStringLiteral("Serial") : QStringLiteral("Bulk");
}

// Wraps a layout in a widget that takes ownership of it. The padding is only a starting value:
// buildOrder sets the margins again for the current width.
QWidget* section(QLayout* content, int padding) {
    auto* box = new QWidget;
    content->setContentsMargins(padding, padding, padding, padding);
    box->setLayout(content);
    return box;
}

/// A table with header captions in capitals and rows of one-line cells in
/// relative widths; the names give way with "…", the figures (and the
/// one-word tracking type) stay whole.
QWidget* table(const QList<ui::FlexColumn>& columns, const QList<QStringList>& rows) {
    auto* table = new ui::FlexTable(columns);
    for (const QStringList& cells : rows) {
        QList<QWidget*> row;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // The first cell of a row is set in medium weight: the item name in one table, the
            // date in the other.
            row.append(ui::_td(cells[i], {.medium = i == 0}));
        }
        table->addRow(row);
    }
    return table;
}

QWidget* fieldCard(const QString& title, const QString& aside, const QList<std::pair<QString, QString>>& rows) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("entryCard"));
    // A bare QWidget needs this attribute to paint a background that comes from a style sheet. The
    // sheet below selects by object name, so the rounded corners do not reach the labels inside.
    card->setAttribute(Qt::WA_StyledBackground);
    setTone(card, QStringLiteral("purchasingEntryCard"));
    card->setStyleSheet(QStringLiteral("QWidget#entryCard { border-radius: 10px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    auto* head = new QHBoxLayout;
    head->addWidget(plain(title, 13, QFont::Bold), 1);
    head->addWidget(plain(aside, 13, QFont::Bold));
    column->addLayout(head);
    for (const auto& [label, value] : rows) {
        auto* row = new QHBoxLayout;
        row->addWidget(mutedPlain(label, 12), 1);
        row->addWidget(plain(value, 12));
        column->addLayout(row);
    }
    return card;
}

} // namespace

// The parameter has been moved into the base class by the time the body runs, and it hides the
// method of the same name; hence this->context() throughout.
ShowPurchasePage::ShowPurchasePage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("ShowPurchasePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_states = new PageStates(this->context().standalone, QStringLiteral("Purchase Order"),
                              [this] { ui::_cancel(this->context().onBack, this); }, this);
    column->addWidget(m_states);
    auto* frame = new ui::PageFrame;
    // detailCard fills in m_cardLayout, the layout buildOrder later puts its content into, so this
    // has to run before any order is shown.
    frame->setContent(detailCard(&m_cardLayout));
    m_states->setContent(frame);
    showState();
}

// A missing date gives "-". Otherwise the day comes without a leading zero and the month in
// English whatever the locale, as in "5 Mar 2024"; months count from 1, so March reads index 2.
// The PDF uses this function too, which keeps its dates like the page's.
QString ShowPurchasePage::dateLabel(const std::optional<QDateTime>& date) {
    if (!date) {
        return QStringLiteral("-");
    }
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = date->date();
    return QStringLiteral("%1 %2 %3").arg(day.day()).arg(QLatin1String(kMonths[day.month() - 1])).arg(day.year());
}

QString ShowPurchasePage::messageText() const {
    return m_states->messageText();
}

void ShowPurchasePage::load() {
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    // Failures are caught inside and end up in m_error.
    loadPurchase();
}

void ShowPurchasePage::contextChanged(const PageContext& previous) {
    if (onlyRecordChanged(previous, context())) {
        loadPurchase();
    }
}

// Fetches the order and shows the outcome. Each call takes a new generation number, so when the
// record changes during a fetch the older answer is discarded rather than drawn over the newer
// one.
QCoro::Task<void> ShowPurchasePage::loadPurchase() {
    const quint64 generation = beginLoad();
    // A copy, held in the coroutine frame, so the token and ids outlast the wait even if the page
    // gets another context or is destroyed.
    const PageContext ctx = context();
    if (ctx.accessToken.isNull() || ctx.businessId.isNull() || !ctx.recordId || ctx.accessToken.isEmpty() ||
        ctx.businessId.isEmpty()) {
        m_loading = false;
        m_error = kOpenAnOrder;
        // Drops the earlier order too, so no action can work on a record the page no longer names.
        m_order.reset();
        showState();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    showState();
    QPointer self(this);
    try {
        PurchaseOrderRecord order =
            co_await ctx.clients->purchasing.getPurchase(ctx.accessToken, ctx.businessId, *ctx.recordId);
        // A load that has been overtaken leaves m_loading alone, since that flag now belongs to
        // the newer load.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_order = std::move(order);
        m_loading = false;
        // No real layout value is -1, so the next buildOrder must rebuild; otherwise an unchanged
        // width would keep the widgets of the old record.
        m_builtWide = -1;
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        m_error = errorText(error);
    }
    showState();
}

void ShowPurchasePage::showState() {
    if (m_loading) {
        m_states->showLoading();
        return;
    }
    // The error comes first: after a failed reload m_order may still hold the earlier record, but
    // the message is what shows.
    if (m_error || !m_order) {
        m_states->showText(m_error.value_or(QStringLiteral("Purchase order not found.")));
        return;
    }
    m_states->showContent();
    buildOrder();
}

void ShowPurchasePage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    // Only while the order is on view. Running this at every resize step is cheap, because
    // buildOrder returns early unless a width limit was crossed.
    if (!m_loading && !m_error && m_order) {
        buildOrder();
    }
}

// Builds the sections for the current width, or just refreshes the buttons when neither the record
// nor the width class has changed.
void ShowPurchasePage::buildOrder() {
    const int padding = ui::_detailSectionPadding(this);
    const QMargins frame = ui::pageFrameMargins(ui::windowWidth(this));
    const int inner = std::min(ui::PageFrame::kMaxWidth, width() - frame.left() - frame.right()) - 2 * padding;
    // Packs both choices into one number: 2 for tables in place of cards, 1 for all buttons in one
    // row. An inner width of 700 gives 3, 660 gives 1 (cards, but one row of buttons) and 600
    // gives 0.
    const int wide = (inner >= kWideSection ? 2 : 0) | (inner >= kWideActions ? 1 : 0);
    if (wide == m_builtWide && m_content != nullptr) {
        refreshButtons();
        return;
    }
    // Set before the sections are built, because buildActions reads the button bit from it.
    m_builtWide = wide;
    if (m_content != nullptr) {
        // deleteLater leaves the old widgets alive until the event loop runs again; hiding them
        // takes them out of the layout at once, so old and new content never show together.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("purchaseDetail"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const PurchaseOrderRecord& order = *m_order;
    const bool sectionWide = (wide & 2) != 0;
    // Puts a divider before every part but the first, and replaces the margins section() gave with
    // the padding for this width.
    const auto add = [&](QWidget* part) {
        if (column->count() > 0) {
            column->addWidget(ui::sectionDivider());
        }
        if (QLayout* layout = part->layout()) {
            layout->setContentsMargins(padding, padding, padding, padding);
        }
        column->addWidget(part);
    };
    add(buildHeader(order));
    add(buildSummary(order, sectionWide));
    add(buildLines(order, sectionWide));
    add(buildPayments(order, sectionWide));
    add(buildActivity(order));
    add(buildActions(order));
    m_cardLayout->addWidget(m_content);
    // The new buttons know nothing of work under way, so a rebuild in the middle of a print or
    // share has to pass the busy state on to them.
    refreshButtons();
}

QWidget* ShowPurchasePage::buildHeader(const PurchaseOrderRecord& order) {
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(plain(order.displayId(), 18, QFont::Bold));
    texts->addWidget(plain(order.supplierName, 14, QFont::Medium));
    texts->addWidget(mutedPlain(order.reference.isEmpty() ? QStringLiteral("No supplier reference")
                                                          : QStringLiteral("Supplier Invoice / Ref No. ") + order.reference,
                                12));
    row->addLayout(texts, 1);
    row->addWidget(new ui::Badge(order.status, statusRole(order.status)), 0, Qt::AlignTop);
    return section(row, 24);
}

QWidget* ShowPurchasePage::buildSummary(const PurchaseOrderRecord& order, bool wide) {
    auto* column = new QVBoxLayout;
    column->setSpacing(24);
    column->addWidget(new ui::MetricGrid({{QStringLiteral("Order Date"), dateLabel(order.createdAt)},
                                          {QStringLiteral("Expected Date"), dateLabel(order.expectedDate)},
                                          {QStringLiteral("Items"), ui::_fmtQty(order.totalUnits) + QStringLiteral(" Units")},
                                          {QStringLiteral("Payment"), order.paymentStatus},
                                          {QStringLiteral("Balance Due"), ui::_currencyText(order.balanceDue)}},
                                         kWideSection));
    Q_UNUSED(wide);
    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("detailSummary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    setTone(summary, QStringLiteral("purchasingSummary"));
    summary->setStyleSheet(QStringLiteral("QWidget#detailSummary { border-radius: 10px; }"));
    auto* rows = new QVBoxLayout(summary);
    rows->setContentsMargins(16, 12, 16, 12);
    // Returns the row so that the balance line can be recoloured below.
    const auto addRow = [&](const QString& label, double value, bool bold, ColorRole role = ColorRole::none) {
        auto* row = new ui::SummaryRow(label, QString(), bold, nullptr, 13);
        row->setValue(ui::_currencyText(value), role);
        rows->addWidget(row);
        return row;
    };
    addRow(QStringLiteral("Subtotal"), order.subtotal, false);
    addRow(QStringLiteral("Delivery / Extra Cost"), order.deliveryFee, false);
    rows->addWidget(ui::sectionDivider());
    addRow(QStringLiteral("Purchase Total"), order.total, true);
    addRow(QStringLiteral("Amount Paid"), order.amountPaid, false);
    // The sign picks label and colour, and the amount is shown without it: -25 reads "Overpaid" 25
    // in the success colour, 0 reads "Balance Due" 0 in the success colour, and 40 reads "Balance
    // Due" 40 and gets the amber tone below.
    ui::SummaryRow* balance =
        addRow(order.balanceDue >= 0 ? QStringLiteral("Balance Due") : QStringLiteral("Overpaid"), std::abs(order.balanceDue),
               true, order.balanceDue > 0 ? ColorRole::none : ColorRole::success);
    if (order.balanceDue > 0) {
        // A balance still due reads in amber, a colour of these pages alone:
        // its value takes the tone, which the sheet gives after the roles.
        for (QLabel* text : balance->findChildren<QLabel*>()) {
            // The value's label is found by its text among the row's labels, so this must come
            // after setValue.
            if (text->text() == balance->value()) {
                setTone(text, QStringLiteral("purchasingBalanceDue"));
            }
        }
    }
    column->addWidget(summary);
    return section(column, 24);
}

// The same figures in two shapes: one table row per item when wide, one card per item when narrow.
// A field added to one has to be added to the other by hand.
QWidget* ShowPurchasePage::buildLines(const PurchaseOrderRecord& order, bool wide) {
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(ui::sectionTitle(QStringLiteral("Purchase Items")));
    if (wide) {
        QList<QStringList> rows;
        for (const PurchaseItemRecord& item : order.items) {
            rows.append({item.itemName, item.category, trackingLabel(item.trackingType), ui::_fmtQty(item.quantity),
                         ui::_currencyText(item.unitCost), ui::_currencyText(item.lineTotal)});
        }
        column->addWidget(table({{QStringLiteral("Item"), 3},
                                 {QStringLiteral("Category"), 2},
                                 {QStringLiteral("Type"), 1, false, true},
                                 {QStringLiteral("Qty"), 1, false, true},
                                 {QStringLiteral("Unit Cost"), 2, false, true},
                                 {QStringLiteral("Total"), 2, false, true}},
                                rows));
    } else {
        for (const PurchaseItemRecord& item : order.items) {
            column->addWidget(fieldCard(item.itemName, item.category,
                                        {{QStringLiteral("Tracking"), trackingLabel(item.trackingType)},
                                         {QStringLiteral("Quantity"), ui::_fmtQty(item.quantity)},
                                         {QStringLiteral("Unit Cost"), ui::_currencyText(item.unitCost)},
                                         {QStringLiteral("Line Total"), ui::_currencyText(item.lineTotal)}}));
        }
    }
    return section(column, 24);
}

// Follows buildLines: a table when wide, else cards headed by method and date.
QWidget* ShowPurchasePage::buildPayments(const PurchaseOrderRecord& order, bool wide) {
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(ui::sectionTitle(QStringLiteral("Payment Ledger")));
    if (wide) {
        QList<QStringList> rows;
        for (const PurchasePaymentRecord& payment : order.payments) {
            rows.append({dateLabel(payment.paymentDate), payment.method, payment.reference, ui::_currencyText(payment.amount)});
        }
        column->addWidget(table({{QStringLiteral("Date"), 2, false, true},
                                 {QStringLiteral("Method"), 2},
                                 {QStringLiteral("Reference"), 3},
                                 {QStringLiteral("Amount"), 2, false, true}},
                                rows));
    } else {
        for (const PurchasePaymentRecord& payment : order.payments) {
            column->addWidget(fieldCard(payment.method, dateLabel(payment.paymentDate),
                                        {{QStringLiteral("Reference"), payment.reference},
                                         {QStringLiteral("Amount"), ui::_currencyText(payment.amount)}}));
        }
    }
    return section(column, 24);
}

// The tiles are derived from the order's own fields, not from a stored log. The payment tile shows
// the total paid so far, dated by updatedAt; single payments and their dates are in the ledger
// above.
QWidget* ShowPurchasePage::buildActivity(const PurchaseOrderRecord& order) {
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(ui::sectionTitle(QStringLiteral("Purchase Activity")));
    const auto tile = [&](const QString& title, const std::optional<QDateTime>& when, const QString& detail, const QString& accent) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plain(title, 13, QFont::Bold));
        texts->addWidget(mutedPlain(dateLabel(when), 11));
        row->addLayout(texts, 1);
        row->addWidget(plain(detail, 13, QFont::Bold, accent));
        column->addLayout(row);
    };
    tile(QStringLiteral("Purchase order created"), order.createdAt, order.status, QString());
    if (order.amountPaid > 0) {
        tile(QStringLiteral("Supplier payment recorded"), order.updatedAt, ui::_currencyText(order.amountPaid),
             QStringLiteral("success"));
    }
    if (order.status == QLatin1String("Received")) {
        tile(QStringLiteral("Purchase received into stock"), order.updatedAt, QStringLiteral("Received"),
             QStringLiteral("success"));
    }
    return section(column, 24);
}

// Creates the four buttons anew and stores them in the members, replacing pointers to the ones
// that go with the old content. Edit gets a place only when the status allows it.
QWidget* ShowPurchasePage::buildActions(const PurchaseOrderRecord& order) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    m_edit = new ui::ActionButton(QStringLiteral("Edit"), ui::ButtonKind::secondary);
    m_share = new ui::ActionButton(QStringLiteral("Share PDF"), ui::ButtonKind::secondary);
    m_print = new ui::ActionButton(QStringLiteral("Print Thermal"), ui::ButtonKind::secondary);
    m_receive = new ui::ActionButton(QStringLiteral("Receive Purchase"), ui::ButtonKind::primary);
    connect(m_edit, &QPushButton::clicked, this, &ShowPurchasePage::editPurchase);
    connect(m_share, &QPushButton::clicked, this, [this] { sharePdf(); });
    connect(m_print, &QPushButton::clicked, this, [this] { printThermal(); });
    connect(m_receive, &QPushButton::clicked, this, [this] { receivePurchase(); });
    QList<ui::ActionButton*> first;
    if (canEdit(order.status)) {
        first.append(m_edit);
    } else {
        m_edit->hide();
    }
    first << m_share << m_print;
    const bool oneRow = (m_builtWide & 1) != 0;
    int col = 0;
    for (ui::ActionButton* button : first) {
        grid->addWidget(button, 0, col++);
    }
    if (oneRow) {
        grid->addWidget(m_receive, 0, col++);
    } else {
        // Receive takes a row of its own, as wide as the buttons above it: col is 3 when Edit is
        // among them and 2 when it is not.
        grid->addWidget(m_receive, 1, 0, 1, col);
    }
    return section(grid, 24);
}

// Brings the buttons in line with the three flags and the order's status. The four are created
// together, so a null m_receive means nothing has been built yet.
void ShowPurchasePage::refreshButtons() {
    if (m_receive == nullptr || !m_order) {
        return;
    }
    m_share->setBusy(m_sharing);
    m_share->setEnabled(!m_sharing);
    m_print->setBusy(m_printing);
    m_print->setEnabled(!m_printing);
    m_receive->setBusy(m_receiving);
    m_receive->setEnabled(canReceive(m_order->status) && !m_receiving);
}

// Leaves editing to the host when it supplied onEdit; otherwise opens the edit page as a route of
// its own.
void ShowPurchasePage::editPurchase() {
    if (context().onEdit) {
        context().onEdit(QString());
        return;
    }
    PageContext ctx = context();
    ctx.kind = PageKind::EditPurchasePage;
    ctx.standalone = true;
    // The copied context still names this order, but the host's callbacks were meant for this
    // page, so the edit page starts without them.
    ctx.onBack = nullptr;
    ctx.onEdit = nullptr;
    ctx.onCancel = nullptr;
    ctx.onSaved = nullptr;
    pushRoute(this, new EditPurchasePage(ctx));
}

// Gives nothing when there is no session or the request fails, so a print or share goes on without
// the business settings instead of stopping.
QCoro::Task<std::optional<BusinessSettingsRecord>> ShowPurchasePage::loadBusinessSettings() {
    const PageContext ctx = context();
    if (ctx.accessToken.isEmpty() || ctx.businessId.isEmpty()) {
        co_return std::nullopt;
    }
    try {
        // Awaited inside the try: handing the task back unawaited would let its exception pass
        // this catch.
        co_return co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> ShowPurchasePage::printThermal() {
    if (m_printing || !m_order) {
        co_return;
    }
    m_printing = true;
    refreshButtons();
    QPointer self(this);
    // A copy, because a reload during the waits may replace or clear m_order.
    const PurchaseOrderRecord order = *m_order;
    try {
        std::optional<BusinessSettingsRecord> settings = co_await loadBusinessSettings();
        co_await ThermalReceiptPrinter::printPurchaseReceipt(order, std::move(settings));
        if (self) {
            showTopToast(self, QStringLiteral("Purchase order sent to thermal printer."));
        }
    } catch (const ThermalPrinterException& error) {
        // The printer's own errors carry a message fit to show; anything else gets the general
        // text below.
        if (self) {
            showTopToast(self, error.message(), ToastType::error);
        }
    } catch (const std::exception&) {
        if (self) {
            showTopToast(self, QStringLiteral("Could not print thermal receipt."), ToastType::error);
        }
    }
    // Reached after success and failure alike, so the button cannot stay busy.
    if (self) {
        m_printing = false;
        refreshButtons();
    }
}

// Works as printThermal does, but under its own flag, so a share and a print may run side by side.
QCoro::Task<void> ShowPurchasePage::sharePdf() {
    if (m_sharing || !m_order) {
        co_return;
    }
    m_sharing = true;
    refreshButtons();
    QPointer self(this);
    const PurchaseOrderRecord order = *m_order;
    try {
        const std::optional<BusinessSettingsRecord> settings = co_await loadBusinessSettings();
        const SharedPdf shared =
            co_await PdfInvoiceApi::generateAndShareInvoice(purchasePdfData(order, settings, &ShowPurchasePage::dateLabel));
        if (self) {
            showSharedFile(self, shared.path, shared.opened, QStringLiteral("Purchase Order ready to share."));
        }
    } catch (const std::exception&) {
        if (self) {
            showTopToast(self, QStringLiteral("Could not share PDF."), ToastType::error);
        }
    }
    if (self) {
        m_sharing = false;
        refreshButtons();
    }
}

// Opens the dialog, which calls submitReceipt at each Receive that passes its checks. Nothing is
// sent from here.
void ShowPurchasePage::receivePurchase() {
    if (m_receiving) {
        return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession() || !ctx.recordId || !m_order) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        return;
    }
    QPointer self(this);
    // A dialog left from an earlier click is discarded first, so two never answer to the same
    // page.
    if (m_receiveDialog) {
        m_receiveDialog->deleteLater();
    }
    // The dialog sits over the window rather than inside the page, so the callback holds a
    // QPointer and does nothing once the page is gone.
    m_receiveDialog = ReceiveDialog::open(this, *m_order, [self](PurchaseReceiveDraft draft) {
        if (self) {
            self->submitReceipt(std::move(draft));
        }
    });
}

ShowPurchasePage::~ShowPurchasePage() {
    // The dialog lives over the window: it goes with the page it receives for.
    if (m_receiveDialog) {
        m_receiveDialog->deleteLater();
    }
}

// Sends the receipt and always answers the dialog while page and dialog exist, since the dialog
// stays busy until it hears received() or refused(). The draft is taken by value so that it lives
// through the wait.
QCoro::Task<void> ShowPurchasePage::submitReceipt(PurchaseReceiveDraft draft) {
    const PageContext ctx = context();
    if (m_receiving) {
        co_return; // the receipt on its way answers the dialog
    }
    if (!ctx.hasSession() || !ctx.recordId) {
        if (m_receiveDialog) {
            m_receiveDialog->refused(QStringLiteral("Sign in and select a business first."));
        }
        co_return;
    }
    QPointer self(this);
    m_receiving = true;
    refreshButtons();
    // The request id is asked for with the draft's JSON as it stands before the id is written into
    // it. The attempt object is told below how the request ended.
    draft.requestId = m_receiveAttempt.requestIdFor(draft.toJson().toJson());
    try {
        PurchaseOrderRecord received =
            co_await ctx.clients->purchasing.receivePurchase(ctx.accessToken, ctx.businessId, draft, *ctx.recordId);
        if (!self) {
            co_return;
        }
        m_receiveAttempt.succeeded();
        m_order = std::move(received);
        // The widgets on the page still show the order as it was before the receipt.
        m_builtWide = -1;
        if (m_receiveDialog) {
            m_receiveDialog->received();
        }
        showTopToast(this, QStringLiteral("Purchase received successfully."));
        m_receiving = false;
        // loadPurchase turns a failed fetch into the page's own message, so a reload that fails
        // after a good receipt is not reported as a refusal by the catch below. The page may go
        // during this wait too, hence the second check.
        co_await loadPurchase();
        if (self) {
            refreshButtons();
        }
        co_return;
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_receiveAttempt.failed(error);
        // A refusal is said in the dialog, which keeps what was typed and
        // marks the serial refused; the back end's wording is read, not shown.
        const auto* refusal = dynamic_cast<const PurchasingApiException*>(&error);
        // Only a 400 from the purchasing API is read for a known refusal and the serial it names.
        // A 500 or a lost connection gives the general error text and an empty serial, so none is
        // marked.
        const ReceiptRefusal said = refusal != nullptr && refusal->statusCode() == 400
                                        ? receiptRefusal(refusal->message(), errorText(error))
                                        : ReceiptRefusal{errorText(error), QString()};
        if (m_receiveDialog) {
            m_receiveDialog->refused(said.message, said.serial);
        } else {
            // The dialog may have gone while the request was under way; the message then shows on
            // the page.
            showTopToast(this, said.message, ToastType::error);
        }
    }
    // Frees the page for another try: until this is cleared, submitReceipt would ignore the
    // corrected draft.
    m_receiving = false;
    refreshButtons();
}
