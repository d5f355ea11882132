/*
 * Loads one document and shows it as a scrollable detail page, with printing, PDF sharing and
 * editing at its foot. A load stores the record and then builds the whole widget tree from it; a
 * resize that crosses a layout limit builds the tree again from the stored record. Printing and
 * sharing work on a copy of that record and fetch the business settings first. The coroutines
 * check that the page still exists after waiting, and the load also checks that no newer one has
 * begun.
 */
#include "app/documents/ui/pages/show_document.hpp"

#include "app/documents/api/documents_api_client.hpp"
#include "app/documents/ui/document_output.hpp"
#include "app/documents/ui/widgets/document_status_badge.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/utils/code128.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/widgets/flow_layout.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace documents_ui {

namespace {

/// Main or muted text; its colour comes from the theme in force by its role.
QLabel* label(const QString& text, double size, QFont::Weight weight, bool muted) {
    auto* l = new QLabel(text);
    l->setFont(AppTheme::font(size, weight));
    // Wrapping lets long text grow downwards, which matters because the page has no horizontal
    // scroll bar.
    l->setWordWrap(true);
    setTextRole(l, muted ? ColorRole::muted : ColorRole::text);
    return l;
}

/// A small muted label above its value (`_DocumentMetaItem`).
QWidget* metaItem(const QString& caption, const QString& value) {
    auto* w = new QWidget;
    // A short value still takes 120 pixels, so neighbouring facts keep a readable distance.
    w->setMinimumWidth(120);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel* cap = label(caption, 10.5, QFont::DemiBold, true);
    column->addWidget(cap);
    column->addWidget(label(value, 13, QFont::Medium, false));
    return w;
}

/// A phone text that wraps only between its numbers ("a / b"), never inside one.
QString unbrokenPhones(const QString& phones) {
    // In "12 34 / 56 78" the spaces inside "12 34" and "56 78" become non-breaking, while those
    // around the slash stay ordinary. The line can therefore break beside the slash but not within
    // a number. Splitting and joining use the same separator, so the visible text is unchanged.
    QStringList numbers = phones.split(QStringLiteral(" / "));
    for (QString& number : numbers) {
        number.replace(QLatin1Char(' '), QChar(0x00A0));
    }
    return numbers.join(QStringLiteral(" / "));
}

// The letter spacing is set on a copy of the label's font, which has to be handed back to take
// effect.
QLabel* sectionCaption(const QString& text) {
    QLabel* l = label(text, 11, QFont::Bold, true);
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    l->setFont(f);
    return l;
}

} // namespace

// BarcodeBlock

BarcodeBlock::BarcodeBlock(const QString& number, QWidget* parent)
    : QWidget(parent), m_number(number), m_bars(code128Bars(number)) {
    // The bars are computed once, in the initializer list; painting just scales them. A block
    // therefore stays with one number, and another document gets a new block.
    setObjectName(QStringLiteral("barcodeBlock"));
    // The drawing in paintEvent ends 100 pixels down: 14 above the bars, 60 of bars, a gap of 6
    // and 20 for the number. The remaining 12 are the space below. A change to those figures has
    // to keep within this height.
    setMinimumHeight(112);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Bars and number are painted, not held in a label, so assistive tools need the number given
    // here.
    setAccessibleName(number);
    // Colours are looked up while painting, so a repaint is enough to follow a theme change.
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
}

void BarcodeBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Without smoothing the bars keep hard edges instead of grey fringes.
    p.setRenderHint(QPainter::Antialiasing, false);
    const AppThemeColors c = AppTheme::colors();
    p.setPen(QPen(AppTheme::withOpacity(c.border, 0.6), 1));
    p.setBrush(Qt::NoBrush);
    // The inset of half a pixel keeps the one-pixel outline inside the widget, where it would
    // otherwise be cut at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // The band is 200 by 60 and centred: in a widget 500 wide it starts at 150. Bars are given as
    // fractions of the band, so one at x 0.5 with width 0.01 is drawn at 250 and is 2 pixels wide.
    // A widget narrower than 200 gives a negative start.
    const QRectF band((width() - 200) / 2.0, 14, 200, 60);
    const QColor ink = AppTheme::current().dark ? QColor(Qt::white) : QColor(Qt::black);
    for (const QRectF& bar : m_bars) {
        p.fillRect(QRectF(band.x() + bar.x() * band.width(), band.y() + bar.y() * band.height(),
                          bar.width() * band.width(), bar.height() * band.height()),
                   ink);
    }
    p.setFont(AppTheme::font(12, QFont::Medium));
    p.setPen(c.textPrimary);
    p.drawText(QRectF(0, band.bottom() + 6, width(), 20), Qt::AlignCenter, m_number);
}

// ShowDocumentPage

ShowDocumentPage::ShowDocumentPage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent), m_message(new ui::CenteredMessage), m_scroll(new QScrollArea) {
    // The stack switches between the message and the scroll area. The message is added first and
    // is what shows until a document has been built.
    setObjectName(QStringLiteral("showDocumentPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(this);
    m_stack = new QStackedLayout(holder);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off its labels wrap to
    // the space there is.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_message);
    m_stack->addWidget(m_scroll);
    column->addWidget(holder);
}

void ShowDocumentPage::load() {
    m_started = true;
    QCoro::connect(loadDocument(), this, [] {});
}

void ShowDocumentPage::contextChanged(const PageContext& previous) {
    // A context that arrives before the first load needs no action, as load() reads the current
    // one when it runs.
    if (m_started && context().otherRecordInSession(previous)) {
        load();
    }
}

QCoro::Task<void> ShowDocumentPage::loadDocument() {
    // Each load takes a number, and its reply counts only while that number is the newest. If a
    // second record is asked for while the first is on its way, the first reply is dropped,
    // whichever arrives first.
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    m_message->showLoading();
    m_stack->setCurrentWidget(m_message);
    if (!ctx.hasSession() || id.isEmpty()) {
        // With no record stored, a resize does not rebuild the details over the message, and
        // printing and sharing return at once.
        m_document.reset();
        m_message->showText(QStringLiteral("Select a document to view."));
        emit loaded();
        co_return;
    }
    QPointer<ShowDocumentPage> self(this);
    try {
        DocumentRecord d = co_await ctx.clients->documents.getDocument(ctx.accessToken, ctx.businessId, id);
        // The page is tested before the load number, since isCurrentLoad is a member and needs a
        // living page. An overtaken load returns without emitting loaded.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        // The record is stored before the view is built, because resizing, printing and sharing
        // later read it from the member.
        m_document = std::move(d);
        showDocument(*m_document);
    } catch (const std::exception& e) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        // This also covers a failure while building the view, so a record that could not be shown
        // is not kept.
        m_document.reset();
        m_message->showText(errorText(e));
    }
    emit loaded();
}

namespace {

// The first is the greatest width of the details, the second the least width at which the lines
// are shown as a table.
constexpr int kDetailsWidth = 800;
constexpr int kTableWidth = 560;

} // namespace

// The width left for the details after the side margins, at most 800. In a window of 600 or more,
// a page of 1000 gives 952 and so 800, one of 700 gives 652, and one of 600 gives 552, which is
// too little for the table. The margins must match those set in showDocument, or the choice
// between table and cards would rest on a wrong width.
int ShowDocumentPage::availableWidth() const {
    const int side = ui::windowWidth(this) < 600 ? 12 : 24;
    return std::min(kDetailsWidth, width() - 2 * side);
}

void ShowDocumentPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    // Compares the new size with the layout in place, so that the tree is rebuilt when a limit is
    // crossed and not at each step of a drag. The window limit of 600 changes the margins. With
    // margins of 24 the table needs a page at least 608 wide, since 608 - 48 = 560.
    const bool narrowNow = ui::windowWidth(this) < 600;
    const bool narrowBefore = m_layoutWidth >= 0 && m_layoutWidth < 600;
    // The lines switch between table and cards at 560 of available width.
    const bool tableNow = availableWidth() >= kTableWidth;
    // A negative m_layoutWidth means that nothing has been laid out yet; showDocument sets it.
    if (m_document && m_layoutWidth >= 0 && (narrowNow != narrowBefore || tableNow != m_linesAsTable)) {
        showDocument(*m_document);
    }
}

void ShowDocumentPage::showDocument(const DocumentRecord& d) {
    // Both values must be set before buildDetails, which reads m_linesAsTable, and they are what
    // resizeEvent compares with next time.
    m_layoutWidth = ui::windowWidth(this);
    m_linesAsTable = availableWidth() >= kTableWidth;
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    const int side = m_layoutWidth < 600 ? 12 : 24;
    row->setContentsMargins(side, 16, side, 16);
    row->addStretch(1);
    m_details = buildDetails(d);
    m_details->setMaximumWidth(kDetailsWidth);
    // With a stretch of 100 against 1 on each side, the details take nearly the whole row until
    // they reach their greatest width; after that the two stretches share the rest and keep them
    // centred.
    row->addWidget(m_details, 100, Qt::AlignTop);
    row->addStretch(1);
    // The scroll area deletes the widget it held before. By now buildDetails has pointed m_print
    // and m_share to the new buttons, so they do not refer to the deleted ones.
    m_scroll->setWidget(holder);
    m_stack->setCurrentWidget(m_scroll);
}

// Builds the complete view for one record and returns it without a parent; showDocument places it.
// The record is read during the call and not kept by reference, so the button handlers go back to
// the page's members. Besides returning the widget, it replaces m_print and m_share.
QWidget* ShowDocumentPage::buildDetails(const DocumentRecord& d) {
    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("documentDetails"));
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const QString type = typeLabel(d.documentType);
    // A blank status reads "Draft" among the facts, while the badge in the header is given the
    // record's own text.
    const QString status = d.status.trimmed().isEmpty() ? QStringLiteral("Draft") : d.status.trimmed();

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(label(type + QStringLiteral(" #") + d.documentNumber, 20, QFont::Bold, false));
    titles->addWidget(label(type + QStringLiteral(" - Issued on ") + ui::_dateText(d.issueDate), 13, QFont::Normal, true));
    header->addLayout(titles, 1);
    header->addWidget(new DocumentStatusBadge(d.status), 0, Qt::AlignTop);
    column->addLayout(header);

    column->addWidget(new BarcodeBlock(d.documentNumber));

    // Key facts in one row that wraps.
    auto* meta = new ui::FlowLayout(24, 12);
    // The facts appear in this order, and the flow layout moves those that do not fit to a new
    // row. The source is the same text for each document shown here.
    const QList<std::pair<QString, QString>> facts{
        {QStringLiteral("DATE"), ui::_dateText(d.issueDate)},      {QStringLiteral("DUE DATE"), ui::_dateText(d.dueDate)},
        {QStringLiteral("TYPE"), type},                            {QStringLiteral("SOURCE"), QStringLiteral("Documents")},
        {QStringLiteral("STATUS"), status},                        {QStringLiteral("PAYMENT"), ui::_emptyDash(d.paymentStatus)}};
    for (const auto& [caption, value] : facts) {
        meta->addWidget(metaItem(caption, value));
    }
    column->addLayout(meta);

    // Customer.
    column->addWidget(ui::sectionDivider());
    column->addWidget(sectionCaption(QStringLiteral("CUSTOMER DETAILS")));
    auto* customer = new QGridLayout;
    customer->setHorizontalSpacing(24);
    // A name that is empty or consists of spaces counts as a customer without a record.
    const QString name = d.customerName.trimmed().isEmpty() ? QStringLiteral("Walk-in") : d.customerName.trimmed();
    // At the top of the row, so that the captions stay in line when a value wraps.
    customer->addWidget(metaItem(QStringLiteral("NAME"), name), 0, 0, Qt::AlignTop);
    customer->addWidget(metaItem(QStringLiteral("PHONE"), unbrokenPhones(ui::_emptyDash(d.customerPhone))), 0, 1, Qt::AlignTop);
    customer->addWidget(metaItem(QStringLiteral("ADDRESS"), QStringLiteral("-")), 0, 2, Qt::AlignTop);
    column->addLayout(customer);

    // Lines.
    column->addWidget(ui::sectionDivider());
    column->addWidget(sectionCaption(QStringLiteral("ITEMIZED LIST")));
    // The empty case comes first, so neither a bare table head nor an empty card area is drawn.
    if (d.items.isEmpty()) {
        column->addWidget(label(QStringLiteral("No items added."), 13, QFont::Normal, true));
    } else if (m_linesAsTable) {
        auto* table = new QGridLayout;
        table->setHorizontalSpacing(12);
        table->setVerticalSpacing(10);
        // Heading, stretch and alignment of each column. The stretches add up to 8, so the item
        // column is offered 3/8 of the width: with 560 and three gaps of 12, about 196 of 524
        // pixels. The cells below repeat these alignments and must be changed along with them.
        const QList<std::tuple<QString, int, Qt::Alignment>> heads{
            {QStringLiteral("ITEM"), 3, Qt::AlignLeft}, {QStringLiteral("QTY"), 1, Qt::AlignHCenter},
            {QStringLiteral("PRICE"), 2, Qt::AlignRight}, {QStringLiteral("TOTAL"), 2, Qt::AlignRight}};
        for (int c = 0; c < heads.size(); ++c) {
            const auto& [text, weight, align] = heads[c];
            table->addWidget(label(text, 11, QFont::DemiBold, true), 0, c, align | Qt::AlignVCenter);
            table->setColumnStretch(c, weight);
        }
        table->addWidget(ui::sectionDivider(), 1, 0, 1, 4);
        // Row 0 holds the headings and row 1 the divider across the four columns, so the items
        // start at 2.
        int r = 2;
        for (const DocumentItemRecord& item : d.items) {
            table->addWidget(label(item.itemName, 13, QFont::Normal, false), r, 0);
            table->addWidget(label(ui::_fmtQty(item.quantity), 13, QFont::Normal, false), r, 1, Qt::AlignHCenter);
            table->addWidget(label(ui::_currencyText(item.unitPrice), 13, QFont::Normal, false), r, 2, Qt::AlignRight);
            table->addWidget(label(ui::_currencyText(item.lineTotal), 13, QFont::Medium, false), r, 3, Qt::AlignRight);
            ++r;
        }
        column->addLayout(table);
    } else {
        // On a narrow page each line becomes a card: name and line total on top, quantity and unit
        // price below, as in "2 x" followed by the price. The name takes the spare width, which
        // leaves the total at the right edge.
        for (const DocumentItemRecord& item : d.items) {
            auto* cardBox = new QFrame;
            cardBox->setProperty("card", true);
            auto* cardColumn = new QVBoxLayout(cardBox);
            auto* top = new QHBoxLayout;
            top->addWidget(label(item.itemName, 13, QFont::Medium, false), 1);
            top->addWidget(label(ui::_currencyText(item.lineTotal), 13, QFont::DemiBold, false));
            cardColumn->addLayout(top);
            cardColumn->addWidget(label(ui::_fmtQty(item.quantity) + QStringLiteral(" x ") + ui::_currencyText(item.unitPrice),
                                        12, QFont::Normal, true));
            column->addWidget(cardBox);
        }
    }

    // Notes.
    column->addWidget(ui::sectionDivider());
    column->addWidget(sectionCaption(QStringLiteral("NOTES & INSTRUCTIONS")));
    // Notes made up of spaces count as none and get the muted placeholder.
    const QString notes = d.notes.trimmed();
    column->addWidget(notes.isEmpty() ? label(QStringLiteral("No notes added."), 13, QFont::Normal, true)
                                      : label(notes, 13, QFont::Normal, false));

    // Payments.
    column->addWidget(ui::sectionDivider());
    column->addWidget(sectionCaption(QStringLiteral("PAYMENT LEDGER")));
    if (d.payments.isEmpty()) {
        column->addWidget(label(QStringLiteral("No payment recorded."), 13, QFont::Normal, true));
    }
    // For an empty list this loop adds nothing, so the placeholder above stands alone.
    for (const DocumentPaymentRecord& p : d.payments) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new ui::IconTile(0xe227 /* attach_money */, 32, ColorRole::emerald));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(ui::_emptyDash(p.method), 13, QFont::Medium, false));
        texts->addWidget(label(ui::_dateText(p.createdAt), 12, QFont::Normal, true));
        row->addLayout(texts, 1);
        row->addWidget(label(ui::_currencyText(p.amount), 13, QFont::DemiBold, false));
        column->addLayout(row);
    }

    // Totals.
    auto* totals = new QFrame;
    totals->setProperty("card", true);
    totals->setObjectName(QStringLiteral("documentTotals"));
    auto* totalsColumn = new QVBoxLayout(totals);
    totalsColumn->setContentsMargins(16, 12, 16, 12);
    totalsColumn->addWidget(new ui::SummaryRow(QStringLiteral("Subtotal"), ui::_currencyText(d.subtotal), false, nullptr, 13));
    // Discount and tax rows appear just for amounts above zero. The minus sign of the discount is
    // part of the text; the amount itself is positive.
    if (d.discountAmount > 0) {
        totalsColumn->addWidget(new ui::SummaryRow(QStringLiteral("Discount"),
                                                   QStringLiteral("- ") + ui::_currencyText(d.discountAmount), false,
                                                   nullptr, 13));
    }
    if (d.taxAmount > 0) {
        // The caption tells whether the tax is already contained in the prices or comes on top of
        // them.
        totalsColumn->addWidget(new ui::SummaryRow(
            d.pricesIncludeTax ? QStringLiteral("Tax / VAT included") : QStringLiteral("Tax / VAT"),
            ui::_currencyText(d.taxAmount), false, nullptr, 13));
    }
    totalsColumn->addWidget(new ui::SummaryRow(QStringLiteral("Total Amount"), ui::_currencyText(d.totalAmount), true, nullptr, 13));
    totalsColumn->addWidget(new ui::SummaryRow(QStringLiteral("Paid Amount"), ui::_currencyText(d.amountPaid), false, nullptr, 13));
    auto* balance = new ui::SummaryRow(QStringLiteral("Balance Due"), QString(), true, nullptr, 13);
    balance->setObjectName(QStringLiteral("balanceRow"));
    // An overpaid document shows zero, not a negative balance: -5 becomes 0 without a warning
    // colour, while 12.5 is shown as it is in the danger colour. The row is created with an empty
    // value because the colour is passed along with the value here.
    balance->setValue(ui::_currencyText(std::max(0.0, d.balanceDue)), d.balanceDue > 0 ? ColorRole::dangerSoft : ColorRole::none);
    totalsColumn->addWidget(balance);
    column->addWidget(totals);

    // Actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    // Kept as members because printThermal and sharePdf switch their busy state; a rebuild of the
    // view replaces them.
    m_print = new ui::ActionButton(QStringLiteral("Print Thermal"), ui::ButtonKind::secondary);
    m_share = new ui::ActionButton(QStringLiteral("Share PDF"), ui::ButtonKind::secondary);
    m_print->setIcon(AppFonts::icon(PageIcons::print, 16, ColorRole::actionFill));
    m_share->setIcon(AppFonts::icon(PageIcons::share, 16, ColorRole::actionFill));
    actions->addWidget(m_print, 1);
    actions->addWidget(m_share, 1);
    connect(m_print, &QPushButton::clicked, this, [this] { QCoro::connect(printThermal(), this, [] {}); });
    connect(m_share, &QPushButton::clicked, this, [this] { QCoro::connect(sharePdf(), this, [] {}); });
    // The button exists only if the context offered editing when the view was built.
    if (context().onEdit) {
        auto* edit = new ui::ActionButton(QStringLiteral("Edit"), ui::ButtonKind::primary);
        edit->setObjectName(QStringLiteral("editDocumentButton"));
        connect(edit, &QPushButton::clicked, this, [this] {
            // Checked again at the click, as the context may have changed since the button was
            // made. The record id is taken from the current context too.
            if (context().onEdit) {
                context().onEdit(context().recordId.value_or(QString()));
            }
        });
        actions->addWidget(edit, 1);
    }
    column->addLayout(actions);
    return details;
}

namespace {

/// The settings for the letterhead and the printer; none when they cannot be read.
QCoro::Task<std::optional<BusinessSettingsRecord>> businessSettings(PageContext ctx) {
    // The context is taken by value, so the coroutine has its own copy while it waits. No session
    // and a failed request both give an empty result, which lets the receipt or PDF go ahead
    // without the settings instead of failing with them.
    if (!ctx.hasSession()) {
        co_return std::nullopt;
    }
    try {
        co_return co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<void> ShowDocumentPage::printThermal() {
    // A second call while one is running, or one without a document, ends silently and without
    // printFinished.
    if (m_printing || !m_document) {
        co_return;
    }
    m_printing = true;
    m_print->setBusy(true);
    QPointer<ShowDocumentPage> self(this);
    // The copy keeps the receipt to one record even if another load replaces or clears m_document
    // during the waits.
    const DocumentRecord document = *m_document;
    QString failure;
    try {
        std::optional<BusinessSettingsRecord> settings = co_await businessSettings(context());
        co_await ThermalReceiptPrinter::printDocumentReceipt(document, std::move(settings));
    } catch (const ThermalPrinterException& e) {
        // A printer failure brings its own message for the user; other failures get a general
        // text. An empty text after the block means success.
        failure = e.message();
    } catch (const std::exception&) {
        failure = QStringLiteral("Could not print receipt.");
    }
    // Printing can finish after the page is gone; the flag, the button and the toast all need it.
    if (!self) {
        co_return;
    }
    m_printing = false;
    m_print->setBusy(false);
    if (failure.isEmpty()) {
        showTopToast(this, QStringLiteral("Receipt sent to thermal printer."));
    } else {
        showTopToast(this, failure, ToastType::error);
    }
    emit printFinished();
}

QCoro::Task<void> ShowDocumentPage::sharePdf() {
    // Sharing has a flag of its own, so it can run while a receipt is being printed.
    if (m_sharing || !m_document) {
        co_return;
    }
    m_sharing = true;
    m_share->setBusy(true);
    QPointer<ShowDocumentPage> self(this);
    const DocumentRecord document = *m_document;
    bool ok = true;
    // Declared outside the block because the path and the opened state are needed for the toast
    // after it.
    SharedPdf shared;
    try {
        const std::optional<BusinessSettingsRecord> settings = co_await businessSettings(context());
        // The settings may be empty here, and are passed on to the invoice data as they are.
        shared = co_await PdfInvoiceApi::generateAndShareInvoice(invoiceData(document, settings, PdfTexts::shown));
    } catch (const std::exception&) {
        ok = false;
    }
    if (!self) {
        co_return;
    }
    m_sharing = false;
    m_share->setBusy(false);
    if (ok) {
        showSharedFile(this, shared.path, shared.opened, QStringLiteral("PDF ready to share."));
    } else {
        showTopToast(this, QStringLiteral("Could not share PDF."), ToastType::error);
    }
    // Sent after success and failure alike, once the button is usable again.
    emit shareFinished();
}

} // namespace documents_ui
