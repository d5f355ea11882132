/*
 * Builds the purchase order form, keeps its totals in step with the entries, and loads and saves
 * an order through the clients in the page context. Lines and payments sit in m_lines and
 * m_payments; their changed signals run refreshTotals(), and draft() walks the same lists to build
 * what save() sends. For an existing order, loadRecord() fetches the record and the suggestions,
 * then applyPurchase() fills the widgets and the stored values kept beside them. The coroutines
 * resume after the page may have gone or a newer load has begun, so they check for that before
 * touching members. buildForm() has to run before anything that reads a widget or m_summary.
 */
#include "app/purchasing/ui/pages/purchase_form_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/api/purchasing_api_client.hpp"
#include "app/purchasing/ui/widgets/page_bits.hpp"
#include "app/purchasing/ui/widgets/page_states.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace purchasing_ui;

namespace {

// Positions in m_summary. The order must match the rows array in buildForm(), because
// refreshTotals() writes values by these indexes and a mismatch would put an amount under the
// wrong label.
enum SummaryIndex { kSubtotal, kDelivery, kUnits, kTotal, kPaid, kBalance };

} // namespace

// The form is built first because appendLine() needs m_lineBox and refreshTotals() indexes
// m_summary. A new order starts with one blank line; an edit page has no lines until
// applyPurchase() adds them.
PurchaseFormPage::PurchaseFormPage(Mode mode, PageContext context, QWidget* parent)
    : RecordFormPage(mode, std::move(context), QStringLiteral("New Purchase"), QStringLiteral("Edit Purchase"), parent) {
    setObjectName(mode == Mode::create ? QStringLiteral("NewPurchasePage") : QStringLiteral("EditPurchasePage"));
    buildForm();
    if (mode == Mode::create) {
        appendLine({});
    }
    refreshTotals();
    showState();
}

void PurchaseFormPage::buildForm() {
    auto* card = new ui::FormCard;
    m_states->setContent(card->scrollArea());

    ui::FormSection* supplier = card->addSection(QStringLiteral("Supplier Information"));
    m_supplier = new ui::SuggestionInput(QStringLiteral("Supplier"));
    m_reference = new QLineEdit;
    ui::_inputDecoration(m_reference, QStringLiteral("Supplier Invoice / Ref No."));
    m_expectedDate = new ui::DateField(QStringLiteral("Expected Date"));
    supplier->addWidget(m_supplier);
    supplier->addWidget(new ui::FieldPair(m_reference, m_expectedDate));
    card->addDivider();

    ui::FormSection* details = card->addSection(QStringLiteral("Order Details"));
    // The option texts double as the values sent, since the chosen text goes into m_status and
    // from there into the draft. "Received" is not offered; loadRecord() turns such orders away
    // before they reach the form.
    m_statusChoice = new ui::SegmentedChoice(QStringLiteral("Order Status"),
                                             {QStringLiteral("Draft"), QStringLiteral("Ordered"), QStringLiteral("Cancelled")},
                                             m_status);
    m_paymentChoice = new ui::SegmentedChoice(QStringLiteral("Payment Status"),
                                              {QStringLiteral("Unpaid"), QStringLiteral("Partial"), QStringLiteral("Paid")},
                                              m_paymentStatus);
    // draft() reads m_status and m_paymentStatus, not the widgets, so these two connections are
    // what carry a user's choice into the saved order.
    connect(m_statusChoice, &ui::SegmentedChoice::changed, this, [this](const QString& v) { m_status = v; });
    connect(m_paymentChoice, &ui::SegmentedChoice::changed, this, [this](const QString& v) { m_paymentStatus = v; });
    details->addWidget(m_statusChoice);
    details->addWidget(m_paymentChoice);
    card->addDivider();

    ui::FormSection* items = card->addSection(QStringLiteral("Purchase Items"));
    m_lineBox = new QVBoxLayout;
    m_lineBox->setSpacing(16);
    items->contentLayout()->addLayout(m_lineBox);
    m_addItem = addLineButton(QStringLiteral("Add Item"));
    connect(m_addItem, &QPushButton::clicked, this, &PurchaseFormPage::addItem);
    items->addWidget(m_addItem);
    card->addDivider();

    ui::FormSection* ledger = card->addSection(QStringLiteral("Payment Ledger"));
    // Shown only while m_payments is empty; refreshTotals() switches it.
    m_noPayments = new QLabel(QStringLiteral("No payments recorded yet."));
    m_noPayments->setObjectName(QStringLiteral("noPayments"));
    m_noPayments->setMinimumHeight(48);
    setTone(m_noPayments, QStringLiteral("purchasingNoPayments"));
    m_noPayments->setStyleSheet(QStringLiteral("QLabel#noPayments { border-radius: 6px; padding: 0 16px; }"));
    ledger->addWidget(m_noPayments);
    m_paymentBox = new QVBoxLayout;
    m_paymentBox->setSpacing(16);
    ledger->contentLayout()->addLayout(m_paymentBox);
    m_addPayment = addLineButton(QStringLiteral("Add Payment"));
    connect(m_addPayment, &QPushButton::clicked, this, &PurchaseFormPage::addPayment);
    ledger->addWidget(m_addPayment);
    card->addDivider();

    ui::FormSection* notes = card->addSection(QStringLiteral("Additional Notes"));
    m_delivery = new QLineEdit;
    ui::_inputDecoration(m_delivery, QStringLiteral("Delivery / Extra Cost"));
    ui::ThousandsSeparatorFormatter::attach(m_delivery);
    // textEdited fires for user edits but not for setText(), so filling the field in
    // applyPurchase() keeps the stored fee, while the first keystroke drops it and deliveryFee()
    // starts reading the text.
    connect(m_delivery, &QLineEdit::textEdited, this, [this] {
        m_storedDelivery.reset();
        refreshTotals();
    });
    notes->addWidget(m_delivery);
    m_notes = ui::notesEditor(QStringLiteral("Add supplier terms, delivery notes, or internal notes..."));
    notes->addWidget(m_notes);

    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("purchaseSummary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    setTone(summary, QStringLiteral("purchasingSummary"));
    summary->setStyleSheet(QStringLiteral("QWidget#purchaseSummary { border-radius: 6px; }"));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(16, 12, 16, 12);
    summaryColumn->setSpacing(8);
    // Same order as SummaryIndex. The flag marks the emphasised rows; the values stay empty until
    // refreshTotals() fills them.
    const std::pair<const char*, bool> rows[] = {{"Subtotal", false},    {"Delivery / Extra Cost", false},
                                                 {"Total Units", false}, {"Purchase Total", true},
                                                 {"Amount Paid", false}, {"Balance Due", true}};
    for (const auto& [label, emphasised] : rows) {
        // The divider is placed by comparing the label text, so renaming this row here means
        // changing the comparison too.
        if (QLatin1String(label) == QLatin1String("Purchase Total")) {
            summaryColumn->addWidget(ui::sectionDivider());
        }
        auto* row = new ui::SummaryRow(QString::fromLatin1(label), QString(), emphasised, summary, 13);
        m_summary.append(row);
        summaryColumn->addWidget(row);
    }
    notes->addSpacing(8);
    notes->addWidget(summary);
    notes->addSpacing(24);

    m_cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    connect(m_cancel, &QPushButton::clicked, this, &PurchaseFormPage::cancel);
    m_save = new ui::ActionButton(m_mode == Mode::create ? QStringLiteral("Save Purchase") : QStringLiteral("Save Changes"),
                                  ui::ButtonKind::primary);
    // The lambda discards the task that save() returns, so nobody awaits it; save() has to report
    // its own failures.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    auto* buttons = new ui::ButtonRow(m_cancel, m_save);
    notes->addWidget(buttons);
}

// Adds a line at the end of both the list and the layout, which must keep the same order because
// draft() sends items in list order. The editor holds a pointer to m_stock, so a later setItems()
// also reaches lines that already exist. Totals are not refreshed here; the caller does that once
// after adding what it needs.
PurchaseLineEditor* PurchaseFormPage::appendLine(LineValues values) {
    auto* line = new PurchaseLineEditor(&m_stock, std::move(values));
    connect(line, &PurchaseLineEditor::changed, this, &PurchaseFormPage::refreshTotals);
    connect(line, &PurchaseLineEditor::removeRequested, this, [this, line] { removeItem(line); });
    m_lines.append(line);
    m_lineBox->addWidget(line);
    return line;
}

// The payment counterpart of appendLine(): it also leaves the refresh to the caller, so loading
// several payments does not recompute the totals for each.
PaymentEditor* PurchaseFormPage::appendPayment(PaymentValues values) {
    auto* payment = new PaymentEditor(std::move(values));
    connect(payment, &PaymentEditor::changed, this, &PurchaseFormPage::refreshTotals);
    connect(payment, &PaymentEditor::removeRequested, this, [this, payment] { removePayment(payment); });
    m_payments.append(payment);
    m_paymentBox->addWidget(payment);
    return payment;
}

void PurchaseFormPage::addItem() {
    appendLine({});
    refreshTotals();
}

// Removes a line but keeps the last one, so the form has something to validate and send. The line
// leaves m_lines before refreshTotals(), otherwise its amount would still count.
void PurchaseFormPage::removeItem(PurchaseLineEditor* line) {
    if (m_lines.size() == 1) {
        showTopToast(this, QStringLiteral("At least one item is required."), ToastType::error);
        return;
    }
    m_lines.removeOne(line);
    line->hide();
    // The request usually comes from a signal of this same line, so deleting it at once would
    // destroy the sender while its signal is still being delivered. Hiding it first takes it off
    // the screen straight away.
    line->deleteLater();
    refreshTotals();
}

void PurchaseFormPage::addPayment() {
    appendPayment({});
    refreshTotals();
}

// Unlike items, payments may drop to none; refreshTotals() then brings back the notice. Deletion
// is deferred because the payment itself emits the request.
void PurchaseFormPage::removePayment(PaymentEditor* payment) {
    m_payments.removeOne(payment);
    payment->hide();
    payment->deleteLater();
    refreshTotals();
}

// Empties both lists before the widgets are let go, so no total or draft can pick up an entry
// awaiting deletion. It leaves the form without a line, and applyPurchase() has to add at least
// one afterwards.
void PurchaseFormPage::clearEntries() {
    for (PurchaseLineEditor* line : std::exchange(m_lines, {})) {
        line->hide();
        line->deleteLater();
    }
    for (PaymentEditor* payment : std::exchange(m_payments, {})) {
        payment->hide();
        payment->deleteLater();
    }
}

// Sums the unrounded line totals: 3 units at 2.50 and 2 at 4.00 give 7.50 + 8.00 = 15.50. Delivery
// is not included.
double PurchaseFormPage::subtotal() const {
    double sum = 0;
    for (const PurchaseLineEditor* line : m_lines) {
        sum += line->total();
    }
    return sum;
}

// The fee read from the order wins until the user edits the field, so display formatting cannot
// alter it. After that, or on a new order, the text is parsed.
double PurchaseFormPage::deliveryFee() const {
    return m_storedDelivery ? *m_storedDelivery : ui::_parseAmount(m_delivery->text());
}

double PurchaseFormPage::amountPaid() const {
    double sum = 0;
    for (const PaymentEditor* payment : m_payments) {
        sum += payment->amount();
    }
    return sum;
}

double PurchaseFormPage::totalUnits() const {
    double sum = 0;
    for (const PurchaseLineEditor* line : m_lines) {
        sum += line->quantity();
    }
    return sum;
}

// Matches the label a row has at the moment. The last row is renamed when the order is overpaid,
// so asking for "Balance Due" then gives nullptr, as does any unknown label.
ui::SummaryRow* PurchaseFormPage::summaryRow(const QString& label) const {
    for (ui::SummaryRow* row : m_summary) {
        if (row->label() == label) {
            return row;
        }
    }
    return nullptr;
}

// Recomputes everything from the entries instead of adjusting running sums, so it can be called
// after any change. It must follow each addition or removal, since it also sets which lines are
// removable and whether the payments notice shows.
void PurchaseFormPage::refreshTotals() {
    for (PurchaseLineEditor* line : m_lines) {
        line->refreshTotal();
        line->setRemovable(m_lines.size() > 1);
    }
    m_noPayments->setVisible(m_payments.isEmpty());
    const double sub = subtotal();
    const double fee = deliveryFee();
    // With a subtotal of 100, a fee of 10 and 130 paid, the balance is -20: the row is relabelled
    // "Overpaid" and shows 20, without the sign. A balance of exactly zero stays "Balance Due".
    const double balance = sub + fee - amountPaid();
    m_summary[kSubtotal]->setValue(ui::_currencyText(sub));
    m_summary[kDelivery]->setValue(ui::_currencyText(fee));
    m_summary[kUnits]->setValue(ui::_fmtQty(totalUnits()));
    m_summary[kTotal]->setValue(ui::_currencyText(sub + fee));
    m_summary[kPaid]->setValue(ui::_currencyText(amountPaid()));
    m_summary[kBalance]->setLabel(balance >= 0 ? QStringLiteral("Balance Due") : QStringLiteral("Overpaid"));
    m_summary[kBalance]->setValue(ui::_currencyText(std::abs(balance)));
}

// Collects the form without validating it; save() makes its checks first. The request id is left
// for save() to fill in.
PurchaseDraft PurchaseFormPage::draft() const {
    PurchaseDraft draft;
    draft.supplierName = m_supplier->text().trimmed();
    draft.reference = m_reference->text().trimmed();
    // While the field still shows m_storedExpectedText, the stored date and time go back
    // unchanged; otherwise the day is read from the text.
    draft.expectedDate = fieldDay(m_expectedDate->text(), m_storedExpected, m_storedExpectedText);
    draft.deliveryFee = deliveryFee();
    draft.notes = m_notes->toPlainText().trimmed();
    draft.status = m_status;
    draft.paymentStatus = m_paymentStatus;
    for (const PurchaseLineEditor* line : m_lines) {
        draft.items.append(line->draft());
    }
    for (const PaymentEditor* payment : m_payments) {
        draft.payments.append(payment->draft());
    }
    return draft;
}

// Checks the fields, then the session, and sends nothing until all pass; the first failure ends
// the attempt with a toast. A call made while m_saving is set returns silently, so a repeated
// click does not send the order twice.
QCoro::Task<void> PurchaseFormPage::save() {
    if (m_saving) {
        co_return;
    }
    const auto refuse = [this](const QString& message) { showTopToast(this, message, ToastType::error); };
    if (m_supplier->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("Supplier is required."));
        co_return;
    }
    for (const PurchaseLineEditor* line : m_lines) {
        if (line->itemName().isEmpty()) {
            refuse(QStringLiteral("Each line needs an item name."));
            co_return;
        }
    }
    for (const PurchaseLineEditor* line : m_lines) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // quantities.
        if (!(line->quantity() > 0)) {
            refuse(QStringLiteral("Each line needs quantity greater than zero."));
            co_return;
        }
    }
    // A local copy lives in the coroutine frame, so the token, ids and onSaved remain usable after
    // the await even if the page has been destroyed.
    const PageContext ctx = context();
    const bool edit = m_mode == Mode::edit;
    if (!ctx.hasSession() || (edit && !ctx.recordId)) {
        refuse(kSignInFirst);
        co_return;
    }
    setSaving(true);
    PurchaseDraft body = draft();
    // The body is serialised before its request id is set, so the key depends on the order's
    // content alone and resending an unchanged form passes the same bytes to requestIdFor().
    body.requestId = m_attempt.requestIdFor(body.toJson().toJson());
    // The page can be closed while the request runs. The QPointer turns null then, and the outcome
    // is dropped instead of being reported through a dead object.
    QPointer self(this);
    try {
        if (edit) {
            co_await ctx.clients->purchasing.updatePurchase(ctx.accessToken, ctx.businessId, body, *ctx.recordId);
        } else {
            co_await ctx.clients->purchasing.createPurchase(ctx.accessToken, ctx.businessId, body);
        }
    } catch (const std::exception& error) {
        if (self) {
            writeFailed(error);
        }
        co_return;
    }
    if (self) {
        writeSucceeded(edit ? QStringLiteral("Purchase order updated successfully.") : QStringLiteral("Purchase order saved successfully."), ctx.onSaved);
    }
}

void PurchaseFormPage::setSuggestions(QStringList suppliers, QList<StockItem> items) {
    m_supplierSuggestions = std::move(suppliers);
    m_supplier->setSuggestions(m_supplierSuggestions);
    m_stock.setItems(std::move(items));
}

// Fetches suppliers, then stock items, and applies them together, so a failure of either call
// leaves the present suggestions as they were. loadRecord() is more lenient and treats the two
// separately.
QCoro::Task<void> PurchaseFormPage::loadSuggestions() {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        co_return;
    }
    const quint64 generation = beginLoad();
    QPointer self(this);
    try {
        const QList<SupplierRecord> suppliers =
            co_await ctx.clients->suppliers.listSuppliers(ctx.accessToken, ctx.businessId);
        QList<StockItem> items = co_await ctx.clients->stock.listItems(ctx.accessToken, ctx.businessId);
        // Checked after both awaits and before any member is touched; between them only locals are
        // used.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        QStringList names;
        for (const SupplierRecord& supplier : suppliers) {
            names.append(supplier.name);
        }
        setSuggestions(std::move(names), std::move(items));
    } catch (const std::exception&) {
        // The form works without suggestions.
    }
}

// Loads the order first, since without it there is nothing to edit, and then the suggestions,
// whose failure is tolerated. The form is filled only after all calls have ended, so the user does
// not type into fields that are about to be overwritten.
QCoro::Task<void> PurchaseFormPage::loadRecord() {
    // Taken before the session check, so even a call that stops there supersedes a load still in
    // flight.
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession() || !ctx.recordId) {
        m_loading = false;
        m_loadError = kOpenAnOrder;
        showState();
        co_return;
    }
    m_loading = true;
    m_loadError.reset();
    showState();
    QPointer self(this);
    PurchaseOrderRecord order;
    try {
        order = co_await ctx.clients->purchasing.getPurchase(ctx.accessToken, ctx.businessId, *ctx.recordId);
        // Thrown inside the try block so that a received order takes the same path as a failed
        // request and its message ends up in m_loadError.
        if (order.status == QLatin1String("Received")) {
            throw PurchasingApiException(QStringLiteral("Received purchases cannot be edited."), 400);
        }
    } catch (const std::exception& error) {
        // A superseded load leaves m_loading and m_loadError alone, because they now belong to the
        // newer one.
        if (self && isCurrentLoad(generation)) {
            m_loading = false;
            m_loadError = errorText(error);
            showState();
        }
        co_return;
    }
    if (!self || !isCurrentLoad(generation)) {
        co_return;
    }
    // A clerk without the supplier or stock right still edits the order, without suggestions.
    QStringList names = m_supplierSuggestions;
    QList<StockItem> items;
    // Tells a failed stock call from one that returned an empty list: a failure keeps the items
    // already in m_stock, an empty result replaces them.
    bool haveItems = false;
    try {
        const QList<SupplierRecord> suppliers =
            co_await ctx.clients->suppliers.listSuppliers(ctx.accessToken, ctx.businessId);
        // Cleared only once the supplier call has returned, so a failure keeps the earlier names.
        names.clear();
        for (const SupplierRecord& supplier : suppliers) {
            names.append(supplier.name);
        }
    } catch (const std::exception&) {
    }
    if (!self || !isCurrentLoad(generation)) {
        co_return;
    }
    try {
        items = co_await ctx.clients->stock.listItems(ctx.accessToken, ctx.businessId);
        haveItems = true;
    } catch (const std::exception&) {
    }
    if (!self || !isCurrentLoad(generation)) {
        co_return;
    }
    applyPurchase(order);
    m_supplierSuggestions = names;
    m_supplier->setSuggestions(names);
    if (haveItems) {
        m_stock.setItems(std::move(items));
    }
    m_loading = false;
    // applyPurchase() adds entries and sets the fee without refreshing, so the totals and the
    // removable state are brought up to date here.
    refreshTotals();
    showState();
}

// Fills the form from a record, replacing what it held. The caller must run refreshTotals()
// afterwards.
void PurchaseFormPage::applyPurchase(const PurchaseOrderRecord& order) {
    m_attempt.succeeded();
    m_supplier->setText(order.supplierName);
    m_reference->setText(order.reference);
    m_storedExpected = order.expectedDate;
    m_expectedDate->setDate(order.expectedDate ? std::optional<QDate>(ui::calendarDay(order.expectedDate)) : std::nullopt);
    // Read back after setDate() so it holds exactly what the field displays; fieldDay() compares
    // against this text to tell whether the user changed the date.
    m_storedExpectedText = m_expectedDate->text();
    // Kept even when the fee is 0 and the field is left blank, so deliveryFee() returns the stored
    // value and does not parse empty text.
    m_storedDelivery = order.deliveryFee;
    m_delivery->setText(order.deliveryFee > 0 ? ui::_fmt(order.deliveryFee) : QString());
    m_notes->setPlainText(order.notes);
    // The members are set directly, so the draft is right whether or not setValue() emits changed.
    m_status = order.status;
    m_paymentStatus = order.paymentStatus;
    m_statusChoice->setValue(m_status);
    m_paymentChoice->setValue(m_paymentStatus);
    // Without this, loading again would append the order's entries after the earlier ones.
    clearEntries();
    for (const PurchaseItemRecord& item : order.items) {
        // Filled by position, so the arguments must follow the field order of LineValues; swapping
        // two neighbouring strings such as brand and category would still compile.
        appendLine({item.itemName, item.brand, item.category, item.quantity, item.unitCost, item.trackingType,
                    item.stockItemId});
    }
    // An order stored without items still gets one blank line, the minimum that removeItem() also
    // keeps.
    if (m_lines.isEmpty()) {
        appendLine({});
    }
    for (const PurchasePaymentRecord& payment : order.payments) {
        // An empty method becomes "Cash", the same default a newly added payment has.
        appendPayment({payment.paymentDate, payment.method.isEmpty() ? QStringLiteral("Cash") : payment.method,
                       payment.reference, payment.amount});
    }
}
