/*
 * Loads one sale and shows it as a receipt with actions to print, share, edit and record a
 * payment. loadSale() moves the page through loading, message and receipt, and rebuild() replaces
 * the whole content from m_loading, m_sale and m_message at each step. The actions are coroutines
 * that set a busy flag, await their work and check that the page still exists before touching it
 * again. The flags live in the page and not in the buttons, so a rebuilt receipt picks them up
 * through refreshButtons(). A recorded payment closes its dialog and loads the sale again.
 */
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/show_sale/record_payment_dialog.hpp"
#include "app/pos/ui/pages/show_sale/sale_output.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace sales;

namespace {

constexpr int kMaxWidth = 800;
// Below this width the item lines are stacked instead of set in a table; see narrowLines().
constexpr int kLinesTableWidth = 560;

QWidget* metaItem(const QString& label, const QString& value) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 24, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(label, 11, QFont::DemiBold, true));
    column->addWidget(textLabel(value, 13));
    return box;
}

QWidget* metaRow(const QList<std::pair<QString, QString>>& items) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const auto& [label, value] : items) {
        layout->addWidget(metaItem(label, value));
    }
    // The stretch takes the spare width, so the items stay together on the left.
    layout->addStretch(1);
    return row;
}

QLabel* heading(const QString& text) {
    QLabel* label = textLabel(text, 12, QFont::Bold, true);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    return label;
}

// An empty valueTone keeps the main text colour that textLabel() has already set.
QWidget* totalsRow(const QString& label, const QString& value, const QString& valueTone = QString()) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(label, 13, QFont::Normal, true));
    layout->addStretch(1);
    QLabel* shown = textLabel(value, 13, QFont::Medium);
    if (!valueTone.isEmpty()) {
        setTone(shown, valueTone);
    }
    layout->addWidget(shown);
    return row;
}

QWidget* ledgerItem(const QString& method, const QString& dateText, double amount) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("ledgerItem"));
    card->setAttribute(Qt::WA_StyledBackground);
    setTone(card, QStringLiteral("salesCard"));
    card->setStyleSheet(QStringLiteral("#ledgerItem { border-radius: 6px; }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    QLabel* tile = pill(QStringLiteral("$"), QStringLiteral("salesPaymentTile"), 6, 14, QFont::Bold);
    // The fixed size overrides the pill's fit to its text and makes the tile a square; the
    // alignment then centres the sign in it.
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(method, 13, QFont::Medium));
    texts->addWidget(textLabel(dateText, 11, QFont::Normal, true));
    row->addLayout(texts, 1);
    row->addWidget(textLabel(currencyWhole(amount), 13, QFont::DemiBold));
    return card;
}

// The object name is also the style sheet's selector, so the rounding applies to this box and not
// to the widgets inside it. It must therefore be usable as an id after "#". The box takes over the
// given layout.
QWidget* tintedBox(QLayout* content, const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    setTone(box, QStringLiteral("salesTinted"));
    box->setStyleSheet(QStringLiteral("#%1 { border-radius: 6px; }").arg(name));
    box->setLayout(content);
    return box;
}

} // namespace

ShowSalePage::ShowSalePage(QString saleId, QString token, QString businessId, const AppClients* clients,
                           std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent),
      m_saleId(std::move(saleId)),
      m_token(std::move(token)),
      m_businessId(std::move(businessId)),
      m_clients(clients),
      m_onEdit(std::move(onEdit)) {
    setObjectName(QStringLiteral("showSalePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    layout->addWidget(m_scroll);
    // Comes last because loadSale() runs at once up to its first wait and calls rebuild(), which
    // needs m_scroll.
    loadSale();
}

// Unchanged arguments are ignored, so passing the same sale again keeps the shown receipt and
// sends no request. Use reloadSale() to force a new read.
void ShowSalePage::setArgs(const QString& saleId, const QString& token, const QString& businessId) {
    if (saleId == m_saleId && token == m_token && businessId == m_businessId) {
        return;
    }
    m_saleId = saleId;
    m_token = token;
    m_businessId = businessId;
    loadSale();
}

void ShowSalePage::reloadSale() {
    loadSale();
}

// Clears the old sale before the request, so that neither the receipt nor its actions can work on
// it while the new one is loading. loadFinished() follows a result that was put on show, but not
// an answer that a newer load has overtaken.
QCoro::Task<void> ShowSalePage::loadSale() {
    // Raised before the check for a business, so that even a load that ends there makes an earlier
    // request's answer stale.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_sale.reset();
    m_message.clear();
    rebuild();
    if (m_token.isEmpty() || m_businessId.isEmpty()) {
        m_loading = false;
        m_message = QStringLiteral("Select a business to view this sale.");
        rebuild();
        emit loadFinished();
        co_return;
    }
    QPointer<ShowSalePage> self(this);
    const SaleAnswer answer = co_await fetchSale(*m_clients, m_token, m_businessId, m_saleId);
    // If sale A was requested as generation 1 and sale B as 2, A's late answer finds 1 != 2 and is
    // dropped, leaving B's state alone. self comes first, because m_generation may not be read
    // once the page is gone.
    if (!self || generation != m_generation) {
        co_return;
    }
    m_loading = false;
    m_sale = answer.sale;
    // An answer with neither a sale nor an error text still needs something to show, hence the
    // general message.
    m_message = answer.sale ? QString() : (answer.failure.isEmpty() ? QStringLiteral("Sale not found.") : answer.failure);
    rebuild();
    emit loadFinished();
}

// Works out the width the receipt will get, using the same side margins as rebuild(); the two must
// be changed together. With window and page both 620 wide, 620 - 48 = 572 leaves room for the
// table, while at 600 the result is 552 and the lines are stacked.
bool ShowSalePage::narrowLines() const {
    const int padding = window()->width() >= 600 ? 24 : 12;
    return std::min(kMaxWidth, width() - 2 * padding) < kLinesTableWidth;
}

void ShowSalePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rebuilding on each resize step would be wasteful, so it happens just when the form of the
    // lines flips. Without a sale there are no lines to switch.
    if (m_sale && narrowLines() != m_builtNarrow) {
        rebuild();
    }
}

// Builds the content anew for the current state instead of updating it, so no widget of an earlier
// state stays behind.
void ShowSalePage::rebuild() {
    // The old content is taken out first because QScrollArea::setWidget() would delete it on the
    // spot. deleteLater() lets a click handler of one of its buttons finish before the button
    // goes.
    QWidget* old = m_scroll->takeWidget();
    if (old != nullptr) {
        old->deleteLater();
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("showSaleContent"));
    content->setStyleSheet(QStringLiteral("#showSaleContent { background: transparent; }"));
    auto* outer = new QHBoxLayout(content);
    const int side = window()->width() >= 600 ? 24 : 12;
    outer->setContentsMargins(side, 16, side, 16);
    if (m_loading) {
        auto* spinner = new Spinner(22, 2.5);
        spinner->setRole(ColorRole::text);
        outer->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (!m_sale) {
        QLabel* text = textLabel(m_message, 14, QFont::Normal, true);
        text->setObjectName(QStringLiteral("saleMessage"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        outer->addWidget(text, 0, Qt::AlignCenter);
    } else {
        QWidget* receipt = buildReceipt(*m_sale);
        receipt->setMaximumWidth(kMaxWidth);
        receipt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // As wide as the page allows up to the column's width, centred.
        outer->addStretch(1);
        // The factor of 1000 against 1 gives the receipt nearly all the width until its maximum
        // stops it, and the rest is split between the sides. With 1152 px to share it gets 800 and
        // about 176 stay free left and right.
        outer->addWidget(receipt, 1000, Qt::AlignTop);
        outer->addStretch(1);
    }
    m_scroll->setWidget(content);
}

// Shows the items either as a grid with four columns or, on narrow pages, as two rows an item:
// name and total, then quantity and unit price.
QWidget* ShowSalePage::buildLines(const PosSaleRecord& sale, bool table) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (table) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        const QList<std::pair<QString, Qt::Alignment>> heads{{QStringLiteral("ITEM"), Qt::AlignLeft},
                                                             {QStringLiteral("QTY"), Qt::AlignHCenter},
                                                             {QStringLiteral("PRICE"), Qt::AlignRight},
                                                             {QStringLiteral("TOTAL"), Qt::AlignRight}};
        for (int c = 0; c < heads.size(); ++c) {
            QLabel* head = heading(heads[c].first);
            grid->addWidget(head, 0, c, heads[c].second | Qt::AlignVCenter);
        }
        // Row 0 holds the heads and row 1 this line across all four columns, so the items start at
        // row 2.
        grid->addWidget(divider(0.6), 1, 0, 1, 4);
        int r = 2;
        for (const PosSaleItemRecord& item : sale.items) {
            // Added without an alignment so that the label fills its cell; the name can then wrap
            // at the column's width.
            QLabel* name = textLabel(item.itemName, 13);
            name->setWordWrap(true);
            grid->addWidget(name, r, 0);
            grid->addWidget(textLabel(qtyText(item.quantity), 13), r, 1, Qt::AlignHCenter);
            grid->addWidget(textLabel(fmtCurrency(item.unitPrice), 13), r, 2, Qt::AlignRight);
            grid->addWidget(textLabel(fmtCurrency(item.lineTotal), 13, QFont::Medium), r, 3, Qt::AlignRight);
            ++r;
        }
        // Of eight shares the name gets three, the quantity one, and price and total two each.
        grid->setColumnStretch(0, 3);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 2);
        grid->setColumnStretch(3, 2);
        column->addLayout(grid);
        return box;
    }
    for (const PosSaleItemRecord& item : sale.items) {
        auto* top = new QHBoxLayout;
        top->addWidget(textLabel(item.itemName, 13, QFont::Medium), 1);
        top->addWidget(textLabel(fmtCurrency(item.lineTotal), 13, QFont::Medium));
        column->addLayout(top);
        column->addWidget(textLabel(qtyText(item.quantity) + QStringLiteral(" × ") + fmtCurrency(item.unitPrice), 12,
                                    QFont::Normal, true));
    }
    return box;
}

// Builds the receipt from top to bottom and, as a side effect, sets m_builtNarrow and points
// m_print, m_share and m_record at the new buttons. The balance is computed once here, so the
// totals and the choice to offer a payment agree.
QWidget* ShowSalePage::buildReceipt(const PosSaleRecord& sale) {
    const QString dateText = sale.createdAt ? DateFormatter::formatWithOrdinal(*sale.createdAt) : QStringLiteral("-");
    const QString status = displayStatus(sale);
    const QString customer = customerOrWalkIn(sale.customerName);
    // A phone of blanks counts as missing; any other is shown as stored, without trimming.
    const QString phone = sale.customerPhone.trimmed().isEmpty() ? QStringLiteral("-") : sale.customerPhone;
    const double balance = balanceDue(sale);

    auto* receipt = new QWidget;
    auto* column = new QVBoxLayout(receipt);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // 1. Title and status.
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = textLabel(QStringLiteral("Sale #") + sale.receiptNumber, 24, QFont::DemiBold);
    title->setObjectName(QStringLiteral("saleTitle"));
    titles->addWidget(title);
    titles->addWidget(textLabel(QStringLiteral("Invoice - Issued on ") + dateText, 13, QFont::Normal, true));
    titleRow->addLayout(titles, 1);
    QLabel* badge = pill(status, detailStatusTone(status), 12, 12, QFont::DemiBold);
    badge->setObjectName(QStringLiteral("saleStatusBadge"));
    titleRow->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    // 2. The decorative barcode card.
    auto* barcodeColumn = new QVBoxLayout;
    barcodeColumn->setContentsMargins(16, 16, 16, 12);
    barcodeColumn->setSpacing(6);
    barcodeColumn->addWidget(new DecorativeBarcode, 0, Qt::AlignHCenter);
    QLabel* number = textLabel(sale.receiptNumber, 12, QFont::Medium, true);
    barcodeColumn->addWidget(number, 0, Qt::AlignHCenter);
    auto* barcodeCard = new QWidget;
    barcodeCard->setObjectName(QStringLiteral("barcodeCard"));
    barcodeCard->setAttribute(Qt::WA_StyledBackground);
    setTone(barcodeCard, QStringLiteral("salesCard"));
    barcodeCard->setStyleSheet(QStringLiteral("#barcodeCard { border-radius: 6px; }"));
    barcodeCard->setLayout(barcodeColumn);
    column->addWidget(barcodeCard);

    // 3. Facts.
    column->addWidget(metaRow({{QStringLiteral("DATE"), dateText},
                               {QStringLiteral("TYPE"), QStringLiteral("Receipt")},
                               {QStringLiteral("SOURCE"), QStringLiteral("POS")},
                               {QStringLiteral("STATUS"), status},
                               {QStringLiteral("RECORDED BY"), QStringLiteral("POS")}}));

    // 4. Customer.
    column->addWidget(divider());
    column->addWidget(heading(QStringLiteral("CUSTOMER DETAILS")));
    column->addWidget(metaRow({{QStringLiteral("NAME"), customer},
                               {QStringLiteral("PHONE"), phone},
                               {QStringLiteral("ADDRESS"), QStringLiteral("-")}}));

    // 5. Lines.
    column->addWidget(divider());
    column->addWidget(heading(QStringLiteral("ITEMIZED LIST")));
    // Remembered so that resizeEvent() can tell whether the lines on show still fit the width.
    m_builtNarrow = narrowLines();
    column->addWidget(buildLines(sale, !m_builtNarrow));

    // 6. Notes.
    column->addWidget(divider());
    column->addWidget(heading(QStringLiteral("NOTES & INSTRUCTIONS")));
    auto* notes = new QVBoxLayout;
    notes->setContentsMargins(14, 12, 14, 12);
    notes->addWidget(textLabel(QStringLiteral("POS sale ") + sale.receiptNumber, 13, QFont::Normal, true));
    column->addWidget(tintedBox(notes, QStringLiteral("notesBox")));

    // 7. Payments.
    column->addWidget(divider());
    column->addWidget(heading(QStringLiteral("PAYMENT LEDGER")));
    if (sale.payments.isEmpty()) {
        column->addWidget(textLabel(QStringLiteral("No payment recorded."), 13, QFont::Normal, true));
    }
    for (const PosSalePaymentRecord& payment : sale.payments) {
        // A payment without its own time takes the sale's date, as in paymentsOf() for the
        // invoice, so page and PDF agree.
        const QString when = payment.createdAt ? DateFormatter::formatWithOrdinal(*payment.createdAt) : dateText;
        column->addWidget(ledgerItem(payment.method, when, payment.amount));
    }

    // 8. Totals.
    auto* totals = new QVBoxLayout;
    totals->setContentsMargins(16, 14, 16, 14);
    totals->setSpacing(8);
    totals->addWidget(totalsRow(QStringLiteral("Subtotal"), currencyWhole(sale.subtotal)));
    // Discount and tax get a row when they are above zero; the other totals are shown even at
    // zero.
    if (sale.discountAmount > 0) {
        totals->addWidget(totalsRow(QStringLiteral("Discount"), QStringLiteral("- ") + currencyWhole(sale.discountAmount)));
    }
    if (sale.taxAmount > 0) {
        // The label tells whether the tax is already part of the prices, so that a reader does not
        // expect it on top of the total.
        totals->addWidget(totalsRow(sale.pricesIncludeTax ? QStringLiteral("Tax / VAT included") : QStringLiteral("Tax / VAT"),
                                    currencyWhole(sale.taxAmount)));
    }
    totals->addWidget(totalsRow(QStringLiteral("Total Amount"), currencyWhole(sale.totalAmount)));
    totals->addWidget(totalsRow(QStringLiteral("Paid Amount"), currencyWhole(sale.amountPaid)));
    totals->addWidget(totalsRow(QStringLiteral("Balance Due"), currencyWhole(balance), QStringLiteral("negative")));
    column->addWidget(tintedBox(totals, QStringLiteral("totalsBox")));

    // 9. Actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_print = new BusyButton(QStringLiteral("Print Receipt"), false, 40);
    m_print->setObjectName(QStringLiteral("printReceipt"));
    m_share = new BusyButton(QStringLiteral("Share PDF"), false, 40);
    m_share->setObjectName(QStringLiteral("sharePdf"));
    QPushButton* edit = filledButton(QStringLiteral("Edit"), 40);
    edit->setObjectName(QStringLiteral("editSale"));
    // Without an edit callback the button stays visible but disabled.
    edit->setEnabled(static_cast<bool>(m_onEdit));
    actions->addWidget(m_print, 1);
    actions->addWidget(m_share, 1);
    actions->addWidget(edit, 1);
    connect(m_print, &QPushButton::clicked, this, [this] { printReceipt(); });
    connect(m_share, &QPushButton::clicked, this, [this] { sharePdf(); });
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_onEdit) {
            m_onEdit();
        }
    });
    // Cleared first, because a settled sale gets no such button and refreshButtons() must not go
    // on to use one from an earlier receipt.
    m_record = nullptr;
    // Zero or a negative balance leaves nothing to collect, so the action is offered just above
    // zero.
    if (balance > 0) {
        m_record = new BusyButton(QStringLiteral("Record Payment"), true, 40);
        m_record->setObjectName(QStringLiteral("recordPayment"));
        actions->addWidget(m_record, 1);
        connect(m_record, &QPushButton::clicked, this, [this] { showRecordPaymentDialog(); });
    }
    column->addLayout(actions);
    column->addSpacing(16);
    // The new buttons start idle. If a print, share or payment is still running from before the
    // rebuild, this makes them busy again.
    refreshButtons();
    return receipt;
}

// Carries the three flags over to the buttons. The null checks are needed because a receipt may
// not have been built yet and because m_record is missing for a settled sale.
void ShowSalePage::refreshButtons() {
    if (m_print) {
        m_print->setBusy(m_printing);
    }
    if (m_share) {
        m_share->setBusy(m_sharing);
    }
    if (m_record) {
        m_record->setBusy(m_recording);
    }
}

// Prints the shown sale. m_printing is separate from m_sharing, so a share in progress does not
// block printing, while a second print is refused until the first has ended.
QCoro::Task<void> ShowSalePage::printReceipt() {
    if (m_printing || !m_sale) {
        co_return;
    }
    m_printing = true;
    refreshButtons();
    // A copy, because a reload during the waits resets m_sale while the printer and the message
    // below still need the record.
    const PosSaleRecord sale = *m_sale;
    QPointer<ShowSalePage> self(this);
    QString failure;
    bool failed = false;
    try {
        // Missing settings do not count as a failure here: settingsOrNone() then gives an empty
        // optional and the receipt is printed with that.
        const auto settings = co_await settingsOrNone(*m_clients, m_token, m_businessId);
        co_await ThermalReceiptPrinter::printSaleReceipt(sale, settings);
    } catch (const ThermalPrinterException& error) {
        // The handlers just note what went wrong. The page may be gone by now, so showing it has
        // to wait for the check of self after the try block.
        failed = true;
        failure = error.message();
    } catch (...) {
        failed = true;
        failure = QStringLiteral("Could not print receipt.");
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        showTopToast(this, failure, ToastType::error);
    } else {
        showTopToast(this, QStringLiteral("Receipt ") + sale.receiptNumber + QStringLiteral(" sent to printer."));
    }
    // Reached after success and failure alike, so the button cannot stay busy while the page
    // lives.
    m_printing = false;
    refreshButtons();
}

// Follows the same course as printReceipt(): guard, flag, copy of the sale, then a check of self
// before the page is used again.
QCoro::Task<void> ShowSalePage::sharePdf() {
    if (m_sharing || !m_sale) {
        co_return;
    }
    m_sharing = true;
    refreshButtons();
    const PosSaleRecord sale = *m_sale;
    QPointer<ShowSalePage> self(this);
    bool failed = false;
    SharedPdf shared;
    try {
        const auto settings = co_await settingsOrNone(*m_clients, m_token, m_businessId);
        const QString phone = sale.customerPhone.trimmed().isEmpty() ? QStringLiteral("-") : sale.customerPhone;
        const InvoiceParty party{customerOrWalkIn(sale.customerName), phone, QStringLiteral("-")};
        const PdfInvoiceData invoice = invoiceOf(sale, settings, party);
        shared = co_await PdfInvoiceApi::generateAndShareInvoice(invoice);
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        showTopToast(this, QStringLiteral("Could not share PDF."), ToastType::error);
    } else {
        showSharedFile(this, shared.path, shared.opened, QStringLiteral("PDF ready to share."));
    }
    m_sharing = false;
    refreshButtons();
}

// Returns null while no sale is loaded or a payment is being sent. The balance is taken afresh
// from the loaded sale and becomes the dialog's preset amount.
RecordPaymentDialog* ShowSalePage::showRecordPaymentDialog() {
    if (!m_sale || m_recording) {
        return nullptr;
    }
    return RecordPaymentDialog::open(this, *m_sale, balanceDue(*m_sale));
}

// Sends a payment for the dialog and answers whether it was recorded. The dialog relies on the
// result: false makes it unlock its form, while on success closeDialog has been called before true
// is returned. The strings and the callback are taken by value, so they last through the wait even
// if the dialog goes away.
QCoro::Task<bool> ShowSalePage::recordPayment(std::function<void()> closeDialog, QString method, QString reference,
                                              double amount) {
    // Checked before m_recording is set, so this early return has no busy state to undo.
    if (m_token.isEmpty() || m_businessId.isEmpty()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return false;
    }
    m_recording = true;
    refreshButtons();
    PosSalePaymentDraft draft;
    draft.method = method;
    draft.amount = amount;
    draft.reference = reference;
    // Kept locally because setArgs() can switch the page to another sale during the wait; the
    // request and its id are thus made for the same sale.
    const QString saleId = m_saleId;
    // The key joins the sale's id and the draft's JSON. It is built before requestId is assigned,
    // so the new id does not become part of its own key.
    draft.requestId = m_paymentAttempt.requestIdFor(saleId.toUtf8() + draft.toJson().toJson());
    QPointer<ShowSalePage> self(this);
    QString failure;
    bool failed = false;
    try {
        co_await m_clients->pos.recordSalePayment(m_token, m_businessId, draft, saleId);
    } catch (const ApiException& error) {
        failed = true;
        failure = error.message();
        // m_paymentAttempt belongs to the page, so it may be told of the error just while the page
        // exists.
        if (self) {
            m_paymentAttempt.failed(error);
        }
    } catch (const std::exception& error) {
        failed = true;
        failure = QStringLiteral("Could not record payment.");
        if (self) {
            m_paymentAttempt.failed(error);
        }
    }
    if (!self) {
        co_return false;
    }
    // Reset before the result is looked at, so that after a failure "Record Payment" can be used
    // again.
    m_recording = false;
    refreshButtons();
    if (failed) {
        showTopToast(this, failure, ToastType::error);
        co_return false;
    }
    // Told of the success as well, so that the attempt is settled before the next payment asks for
    // an id.
    m_paymentAttempt.succeeded();
    if (closeDialog) {
        closeDialog();
    }
    // The shown record still has the old payments and balance. Loading it again brings the new
    // ledger entry and drops "Record Payment" once nothing is due.
    reloadSale();
    showTopToast(this, QStringLiteral("Payment recorded."));
    co_return true;
}
