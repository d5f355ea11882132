/*
 * Loads one sale, shows it as a form with editable customer fields and payments, and saves the
 * result. load() fills the scroll area in turn with a spinner and then either a message or the
 * form from buildForm(). Changes to the ledger pass through refreshLedger(), which places the rows
 * again, and refreshTotals(), which recomputes the figures from them. m_sale is set only while a
 * form is shown, and the editing methods rely on that. After each wait the coroutines check that
 * the page still exists.
 */
#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"

#include "app/pos/ui/pages/edit_sale/payment_row.hpp"
#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/show_sale/sale_output.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace sales;

namespace {

constexpr int kFormMaxWidth = 760;

/// This form's own side space: 32 from a window of 640, else 16.
int sectionPadding(int windowWidth) {
    return windowWidth >= 640 ? 32 : 16;
}

QWidget* formSection(const QString& title, QWidget* body) {
    auto* section = new ui::FormSection(title);
    section->setSidePadding(sectionPadding);
    section->addWidget(body);
    return section;
}

QLineEdit* inputField(const QString& hint) {
    auto* input = new QLineEdit;
    ui::_inputDecoration(input, hint);
    return input;
}

QWidget* summaryRow(const QString& label, const QString& value, bool emphasised, ColorRole valueRole = ColorRole::none) {
    auto* row = new ui::SummaryRow(label, value, emphasised, nullptr, 13);
    // The value is set a second time because this call is the one that takes the colour role.
    row->setValue(value, valueRole);
    return row;
}

QWidget* tinted(const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    // Lets a plain QWidget paint the background its style gives it. The rule below selects by
    // object name, so the rounded corners apply to this box and not to its children.
    box->setAttribute(Qt::WA_StyledBackground);
    setTone(box, QStringLiteral("salesTintedOutlined"));
    box->setStyleSheet(QStringLiteral("#%1 { border-radius: 6px; }").arg(name));
    return box;
}

} // namespace

// The clients are held by plain pointer and used by load() and save(), so they must outlive the
// page. The scroll area has to exist before load(), which puts the spinner in it at once. With an
// empty token or business id, load() finishes inside this constructor, and its loadFinished comes
// before a caller can connect.
EditSalePage::EditSalePage(QString saleId, QString token, QString businessId, const AppClients* clients,
                           std::function<void()> onCancel, std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent),
      m_saleId(std::move(saleId)),
      m_token(std::move(token)),
      m_businessId(std::move(businessId)),
      m_clients(clients),
      m_onCancel(std::move(onCancel)),
      m_onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("editSalePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    load();
}

EditSalePage::~EditSalePage() = default;

void EditSalePage::setArgs(const QString& saleId, const QString& token, const QString& businessId) {
    // Unchanged arguments do nothing, so a parent that passes them again does not wipe out edits
    // in progress.
    if (saleId == m_saleId && token == m_token && businessId == m_businessId) {
        return;
    }
    m_saleId = saleId;
    m_token = token;
    m_businessId = businessId;
    m_loadedSaleId.reset();
    load();
}

// Loads even when nothing changed, which discards unsaved edits.
void EditSalePage::reload() {
    load();
}

void EditSalePage::showSpinner() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* spinner = new Spinner(22, 2.5);
    spinner->setRole(ColorRole::text);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    // QScrollArea deletes its previous widget here, and with it the payment rows inside, so m_rows
    // must be cleared to hold no dead pointers.
    m_scroll->setWidget(box);
    m_rows.clear();
}

void EditSalePage::showMessage(const QString& title, const QString& message) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    QLabel* heading = textLabel(title, 16, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("messageTitle"));
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* text = textLabel(message, 13, QFont::Normal, true);
    text->setObjectName(QStringLiteral("messageText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    QPushButton* retry = outlinedButton(QStringLiteral("Try Again"));
    retry->setObjectName(QStringLiteral("tryAgain"));
    connect(retry, &QPushButton::clicked, this, &EditSalePage::reload);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // As in showSpinner(), the old content is deleted here.
    m_scroll->setWidget(box);
    m_rows.clear();
}

QCoro::Task<void> EditSalePage::load() {
    // Numbers each load so that a late answer can be recognised. If setArgs() starts load 2 while
    // load 1 waits, answer 1 finds 1 != 2 and is dropped, leaving the screen to load 2.
    const quint64 generation = ++m_generation;
    m_loading = true;
    // Cleared before the old form goes: without a sale, refreshTotals(), addPayment() and save()
    // return at once and touch none of its widgets.
    m_sale.reset();
    m_loadedSaleId.reset();
    showSpinner();
    if (m_token.isEmpty() || m_businessId.isEmpty()) {
        m_loading = false;
        showMessage(QStringLiteral("Could not load sale"), QStringLiteral("Select a business to edit this sale."));
        emit loadFinished();
        co_return;
    }
    QPointer<EditSalePage> self(this);
    const SaleAnswer answer = co_await fetchSale(*m_clients, m_token, m_businessId, m_saleId);
    // The pointer must be tested first, since m_generation is itself a member of the page. An
    // overtaken load ends without loadFinished; the newer one emits it.
    if (!self || generation != m_generation) {
        co_return;
    }
    m_loading = false;
    // Three outcomes: a sale, no sale with an empty failure text, which means not found, and a
    // failure text to show.
    if (answer.sale) {
        hydrate(*answer.sale);
    } else if (answer.failure.isEmpty()) {
        showMessage(QStringLiteral("Sale not found"), QStringLiteral("This sale could not be loaded."));
    } else {
        showMessage(QStringLiteral("Could not load sale"), answer.failure);
    }
    emit loadFinished();
}

void EditSalePage::hydrate(const PosSaleRecord& sale) {
    // An optional without a value equals no id, and load() clears it, so each load builds a new
    // form. A repeated call for the sale already shown would keep the user's edits.
    if (m_loadedSaleId == sale.id) {
        return;
    }
    m_loadedSaleId = sale.id;
    m_sale = sale;
    buildForm(sale);
}

void EditSalePage::buildForm(const PosSaleRecord& sale) {
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    // Read once, when the form is built: 24 from a window width of 640, else 12.
    const int side = window()->width() >= 640 ? 24 : 12;
    outer->setContentsMargins(side, 16, side, 16);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("editSaleCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMaximumWidth(kFormMaxWidth);
    setTone(card, QStringLiteral("salesCard"));
    card->setStyleSheet(QStringLiteral("#editSaleCard { border-radius: 6px; }"));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(1);
    // The stretch of 1000 against 1 on each side gives the card nearly all the width until it
    // reaches its maximum of 760. The space beyond that goes to the two sides and centres it.
    outer->addWidget(card, 1000, Qt::AlignTop);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Sale Information.
    auto* info = new QWidget;
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(sale.receiptNumber, 20, QFont::DemiBold));
    titles->addWidget(textLabel(QStringLiteral("Update customer and payment ledger"), 13, QFont::Normal, true));
    infoRow->addLayout(titles, 1);
    // Created empty; refreshTotals() writes the status once the rows are in place.
    m_statusPill = pill(QString(), QStringLiteral("salesLedgerStatus"), 4, 12, QFont::DemiBold);
    m_statusPill->setObjectName(QStringLiteral("ledgerStatus"));
    infoRow->addWidget(m_statusPill, 0, Qt::AlignTop);
    column->addWidget(formSection(QStringLiteral("Sale Information"), info));
    column->addWidget(ui::sectionDivider(0.45));

    // Customer Details: side by side from 560 px of section width.
    m_customerName = inputField(QStringLiteral("Customer name"));
    m_customerName->setObjectName(QStringLiteral("customerName"));
    m_customerName->setText(sale.customerName);
    m_phone = inputField(QStringLiteral("Phone number"));
    m_phone->setObjectName(QStringLiteral("customerPhone"));
    // A hint for on-screen keyboards; it does not filter what is typed.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setText(sale.customerPhone);
    auto* customer = new ui::FieldPair(m_customerName, m_phone);
    column->addWidget(formSection(QStringLiteral("Customer Details"), customer));
    column->addWidget(ui::sectionDivider(0.45));

    // Sale Items.
    QWidget* items = tinted(QStringLiteral("itemsTable"));
    auto* itemsColumn = new QVBoxLayout(items);
    itemsColumn->setContentsMargins(14, 12, 14, 12);
    itemsColumn->setSpacing(10);
    // The lines are plain labels, as an update cannot change them.
    for (const PosSaleItemRecord& item : sale.items) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(item.itemName, 13, QFont::DemiBold));
        texts->addWidget(textLabel(qtyText(item.quantity) + QStringLiteral(" x ") + currencyWhole(item.unitPrice), 12,
                                   QFont::Normal, true));
        row->addLayout(texts, 1);
        row->addWidget(textLabel(currencyWhole(item.lineTotal), 13, QFont::DemiBold));
        itemsColumn->addLayout(row);
    }
    column->addWidget(formSection(QStringLiteral("Sale Items"), items));
    column->addWidget(ui::sectionDivider(0.45));

    // Payment Ledger.
    m_rows.clear();
    // The rows have no parent yet; they get one when refreshLedger() adds them to the ledger's
    // layout.
    for (const PosSalePaymentRecord& payment : sale.payments) {
        auto* row = new PaymentRow(payment);
        m_rows.append(row);
    }
    m_ledger = new QWidget;
    m_ledgerLayout = new QVBoxLayout(m_ledger);
    m_ledgerLayout->setContentsMargins(0, 0, 0, 0);
    m_ledgerLayout->setSpacing(16);
    column->addWidget(formSection(QStringLiteral("Payment Ledger"), m_ledger));
    column->addWidget(ui::sectionDivider(0.45));

    // Sale Summary.
    auto* summary = new QWidget;
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(16);
    m_totals = tinted(QStringLiteral("totalsBox"));
    m_totalsLayout = new QVBoxLayout(m_totals);
    m_totalsLayout->setContentsMargins(16, 14, 16, 14);
    m_totalsLayout->setSpacing(8);
    summaryColumn->addWidget(m_totals);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPushButton* cancel = outlinedButton(QStringLiteral("Cancel"), 42);
    cancel->setObjectName(QStringLiteral("cancelEdit"));
    m_cancelButton = cancel;
    m_saveButton = new BusyButton(QStringLiteral("Save Changes"), true, 42);
    m_saveButton->setObjectName(QStringLiteral("saveChanges"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_saveButton, 1);
    summaryColumn->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel) {
            m_onCancel();
        }
    });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(formSection(QStringLiteral("Sale Summary"), summary));

    m_scroll->setWidget(content);
    // Must come after the ledger, totals box and pill have been made, as it fills all three. It
    // also needs m_sale, which hydrate() sets before building the form.
    refreshLedger();
}

void EditSalePage::refreshLedger() {
    // Rows keep their inputs; only their places change.
    while (QLayoutItem* item = m_ledgerLayout->takeAt(0)) {
        if (QWidget* w = item->widget(); w != nullptr && !m_rows.contains(qobject_cast<PaymentRow*>(w))) {
            // Deferred, because this can run inside the clicked signal of the very add button
            // being removed.
            w->deleteLater();
        }
        delete item;
    }
    if (m_rows.isEmpty()) {
        QWidget* empty = tinted(QStringLiteral("emptyLedger"));
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(textLabel(QStringLiteral("No payments recorded yet."), 13, QFont::Normal, true), 0,
                          Qt::AlignCenter);
        m_ledgerLayout->addWidget(empty);
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        PaymentRow* row = m_rows[i];
        m_ledgerLayout->addWidget(row);
        // Drops the connections of an earlier refresh. Without this, after two refreshes one edit
        // would call refreshTotals() twice and one click on remove would ask twice.
        row->disconnect(this);
        connect(row, &PaymentRow::changed, this, &EditSalePage::refreshTotals);
        // The index is looked up when the signal arrives, since rows move up after a removal and a
        // captured index would go stale.
        connect(row, &PaymentRow::removeRequested, this, [this, row] { removePayment(static_cast<int>(m_rows.indexOf(row))); });
    }
    QPushButton* add = outlinedButton(QStringLiteral("+  Add Payment"), 42);
    add->setObjectName(QStringLiteral("addPayment"));
    add->setFont(AppTheme::font(13, QFont::Bold));
    connect(add, &QPushButton::clicked, this, &EditSalePage::addPayment);
    m_ledgerLayout->addWidget(add);
    refreshTotals();
}

double EditSalePage::paidTotal() const {
    double total = 0;
    for (const PaymentRow* row : m_rows) {
        total += row->amount();
    }
    return total;
}

QString EditSalePage::ledgerStatus() const {
    if (!m_sale) {
        return {};
    }
    const double paid = paidTotal();
    // Written as a negation so that a sum that is not a number also counts as unpaid. With a total
    // of 1000, rows adding up to 400 give "Partial", and 1000 or 1200 give "Paid".
    if (!(paid > 0)) {
        return QStringLiteral("Unpaid");
    }
    return m_sale->totalAmount - paid > 0 ? QStringLiteral("Partial") : QStringLiteral("Paid");
}

void EditSalePage::refreshTotals() {
    // Guards against calls made while no form is shown.
    if (!m_sale || m_totalsLayout == nullptr) {
        return;
    }
    m_statusPill->setText(ledgerStatus());
    while (QLayoutItem* item = m_totalsLayout->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    const PosSaleRecord& sale = *m_sale;
    const double paid = paidTotal();
    // An overpayment shows as zero: 1200 paid on 1000 gives a balance of 0, not -200, and no error
    // colour.
    const double balance = std::max(0.0, sale.totalAmount - paid);
    m_totalsLayout->addWidget(summaryRow(QStringLiteral("Subtotal"), currencyWhole(sale.subtotal), false));
    if (sale.taxAmount > 0) {
        m_totalsLayout->addWidget(summaryRow(sale.pricesIncludeTax ? QStringLiteral("Tax / VAT included")
                                                                   : QStringLiteral("Tax / VAT"),
                                             currencyWhole(sale.taxAmount), false));
    }
    m_totalsLayout->addWidget(divider(0.6));
    m_totalsLayout->addWidget(summaryRow(QStringLiteral("Total Amount"), currencyWhole(sale.totalAmount), true));
    m_totalsLayout->addWidget(summaryRow(QStringLiteral("Paid Amount"), currencyWhole(paid), false));
    m_totalsLayout->addWidget(summaryRow(QStringLiteral("Balance Due"), currencyWhole(balance), true,
                                         balance > 0 ? ColorRole::error : ColorRole::none));
}

// Adds a blank row at the end; rows already there keep what was typed.
void EditSalePage::addPayment() {
    if (!m_sale) {
        return;
    }
    m_rows.append(new PaymentRow);
    refreshLedger();
}

// An index of -1, from a row no longer in the list, is ignored.
void EditSalePage::removePayment(int index) {
    if (index < 0 || index >= m_rows.size()) {
        return;
    }
    // Taken out of m_rows first, or refreshLedger() would place it again. The deletion is deferred
    // because the row's own removeRequested signal may still be running.
    PaymentRow* row = m_rows.takeAt(index);
    m_ledgerLayout->removeWidget(row);
    row->deleteLater();
    refreshLedger();
}

// Checks the rows, builds the update, then waits for the answer with the buttons locked. A second
// call during that wait returns at once because of m_saving.
QCoro::Task<void> EditSalePage::save() {
    if (m_saving || !m_sale) {
        co_return;
    }
    bool valid = true;
    for (PaymentRow* row : m_rows) {
        // validate() stands on the left so that it runs for each row, even after one has failed.
        // The other way round, && would stop at the first invalid row and leave later ones
        // unchecked.
        valid = row->validate() && valid;
    }
    if (!valid) {
        co_return;
    }
    if (m_token.isEmpty() || m_businessId.isEmpty()) {
        showTopToast(this, QStringLiteral("Select a business before saving this sale."), ToastType::error);
        co_return;
    }
    PosSaleUpdateDraft draft;
    draft.customerId = m_sale->customerId;
    draft.customerName = m_customerName->text().trimmed();
    draft.customerPhone = m_phone->text().trimmed();
    // The form does not edit these three, but the update replaces them on the sale, so the loaded
    // values are sent back; the draft's defaults would reset them.
    draft.discountAmount = m_sale->discountAmount;
    draft.taxAmount = m_sale->taxAmount;
    draft.pricesIncludeTax = m_sale->pricesIncludeTax;
    for (const PaymentRow* row : m_rows) {
        draft.payments.append(row->draft());
    }
    // The key is built while the draft's ids are still empty, so the same sale with the same
    // content gives the same key. Setting the id first would put it into the key. The sale id is
    // added in front because the body does not contain it.
    draft.requestId = m_saveAttempt.requestIdFor(m_saleId.toUtf8() + draft.toJson().toJson());

    m_saving = true;
    m_saveButton->setBusy(true);
    m_cancelButton->setEnabled(false);
    QPointer<EditSalePage> self(this);
    QString failure;
    bool failed = false;
    try {
        // The arguments are taken by value, so a setArgs() during the wait does not alter the
        // request under way.
        co_await m_clients->pos.updateSale(m_token, m_businessId, draft, m_saleId);
    } catch (const std::exception& error) {
        failed = true;
        failure = errorText(error);
        // The attempt is a member of the page, so it can be told of the failure only while the
        // page exists.
        if (self) {
            m_saveAttempt.failed(error);
        }
    }
    if (!self) {
        co_return;
    }
    m_saving = false;
    // A load() during the wait replaces the form and deletes its buttons, so each is tested before
    // use.
    if (m_saveButton) {
        m_saveButton->setBusy(false);
    }
    if (m_cancelButton) {
        m_cancelButton->setEnabled(true);
    }
    if (failed) {
        showTopToast(this, failure, ToastType::error);
    } else {
        // Ends the attempt before the callback runs, so the callback finds this save already
        // closed.
        m_saveAttempt.succeeded();
        showTopToast(this, QStringLiteral("Sale updated."));
        if (m_onSaved) {
            m_onSaved();
        }
    }
    // Sent last, after success and failure alike, when the buttons are usable again. The early
    // returns above send nothing.
    emit saveFinished();
}
