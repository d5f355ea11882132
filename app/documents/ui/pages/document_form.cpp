/*
 * Builds the editing form for a quotation or invoice, keeps its totals current and turns its
 * contents into a draft. The constructor lays out the sections, copies in an existing record if
 * given, and starts loading customer and stock suggestions in the background. Edits to rows,
 * amounts and choices lead to refresh(), which recomputes the summary from the rows and fields
 * rather than from cached totals. submit() validates and emits the draft; the form does not store
 * it itself. Widgets must exist before values are filled in, because setting a money field already
 * triggers refresh().
 */
#include "app/documents/ui/pages/document_form.hpp"

#include "app/documents/ui/document_output.hpp"
#include "app/documents/ui/pages/document_lines.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace documents_ui {

const QStringList DocumentForm::kStatuses{QStringLiteral("Draft"), QStringLiteral("Sent"), QStringLiteral("Accepted"),
                                          QStringLiteral("Void")};

namespace {

/// The full-width outlined "Add Item" / "Add Payment" button.
QPushButton* addLineButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFixedHeight(42);
    button->setCursor(Qt::PointingHandCursor);
    setTextRole(button, ColorRole::text);
    setBorderRole(button, ColorRole::borderAt50);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border-radius: 4px; font-size: 13px;"
                                         " font-weight: 600; }"));
    button->setIcon(AppFonts::icon(PageIcons::add, 15, ColorRole::text));
    return button;
}

// Handed to each section as its side padding rule: a width of 640 gives 32, while 639 gives 16.
int documentSectionPadding(int width) {
    return width >= 640 ? 32 : 16;
}

} // namespace

DocumentForm::DocumentForm(DocumentFormArgs args, QWidget* parent) : QWidget(parent), m_args(std::move(args)) {
    setObjectName(QStringLiteral("documentForm"));
    const std::optional<DocumentRecord>& record = m_args.initialDocument;
    // A type fixed by the caller wins over the one in the record. The record's type is lower-cased
    // so that it matches the option ids "quotation" and "invoice" used by the type choice below.
    // With neither present, m_documentType keeps its initial value.
    if (m_args.documentType) {
        m_documentType = *m_args.documentType;
    } else if (record) {
        m_documentType = record->documentType.toLower();
    }
    // An empty status in the record leaves the default in place, so the status choice still starts
    // with a selection value.
    if (record && !record->status.isEmpty()) {
        m_status = record->status;
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ui::FormCard;
    card->setOuterPadding([](int w) { return w >= 640 ? 24 : 12; });
    outer->addWidget(card->scrollArea());
    auto section = [card](const QString& title) {
        ui::FormSection* s = card->addSection(title);
        s->setSidePadding(documentSectionPadding);
        return s;
    };

    // Type and status.
    ui::FormSection* head = section(m_args.title);
    // The type can be changed only when the caller has not fixed it; otherwise no type choice is
    // created here.
    if (!m_args.documentType) {
        m_typeChoice = new ui::SegmentedChoice(QStringLiteral("Document Type"),
                                               {QStringLiteral("quotation"), QStringLiteral("invoice")}, m_documentType,
                                               nullptr, {{QStringLiteral("quotation"), QStringLiteral("Quotation")},
                                                         {QStringLiteral("invoice"), QStringLiteral("Invoice")}});
        m_typeChoice->setTileHeight(36);
        head->addWidget(m_typeChoice);
        connect(m_typeChoice, &ui::SegmentedChoice::changed, this, [this](const QString& type) {
            m_documentType = type;
            refresh();
        });
    }
    m_statusChoice = new ui::SegmentedChoice(QStringLiteral("Status"), kStatuses, m_status);
    m_statusChoice->setTileHeight(36);
    head->addWidget(m_statusChoice);
    connect(m_statusChoice, &ui::SegmentedChoice::changed, this, [this](const QString& status) {
        m_status = status;
        refresh();
    });
    card->addDivider();

    // Customer and dates.
    ui::FormSection* customer = section(QStringLiteral("Customer Details"));
    m_customer = new ui::SuggestionInput(QStringLiteral("Customer name"));
    m_customer->setObjectName(QStringLiteral("customerName"));
    m_customerError = ui::fieldError();
    // The name field and its error label share one column, so the message appears directly under
    // the field while the pair still counts as a single widget beside the phone number.
    auto* customerBox = new QWidget;
    auto* customerColumn = new QVBoxLayout(customerBox);
    customerColumn->setContentsMargins(0, 0, 0, 0);
    customerColumn->setSpacing(2);
    customerColumn->addWidget(m_customer);
    customerColumn->addWidget(m_customerError);
    m_phone = ui::inputField(QStringLiteral("Phone number"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto* customerPair = new ui::FieldPair(customerBox, m_phone);
    // Keeps the phone field level with the name field when the error label makes the left side
    // taller.
    customerPair->layout()->setAlignment(m_phone, Qt::AlignTop);
    customer->addWidget(customerPair);
    m_issue = new ui::DateField(QStringLiteral("Issue Date"));
    m_due = new ui::DateField(QStringLiteral("Due Date"));
    customer->addWidget(new ui::FieldPair(m_issue, m_due));
    connect(m_customer, &ui::SuggestionInput::entryChosen, this, &DocumentForm::pickCustomer);
    // textEdited fires for typing but not for setText(), so filling the name from pickCustomer()
    // or from a record does not reach customerEdited() and cannot clear the customer id.
    connect(m_customer, &QLineEdit::textEdited, this, &DocumentForm::customerEdited);
    connect(m_issue, &ui::DateField::dateChosen, this, [this](const QDate& day) {
        m_issueDate = ui::dayTime(day);
        refresh();
    });
    // Cancelling the picker clears the date instead of keeping the earlier one. The stored value
    // and the field are reset together so that the draft matches what is displayed.
    connect(m_issue, &ui::DateField::pickCancelled, this, [this] {
        m_issueDate.reset();
        m_issue->setDate(std::nullopt);
        refresh();
    });
    connect(m_due, &ui::DateField::dateChosen, this, [this](const QDate& day) {
        m_dueDate = ui::dayTime(day);
        refresh();
    });
    connect(m_due, &ui::DateField::pickCancelled, this, [this] {
        m_dueDate.reset();
        m_due->setDate(std::nullopt);
        refresh();
    });
    card->addDivider();

    // Lines.
    ui::FormSection* items = section(QStringLiteral("Line Items"));
    // The rows get a holder of their own, so lines appended later stay above the "Add Item" button
    // instead of landing after it.
    auto* linesHolder = new QWidget;
    m_linesColumn = new QVBoxLayout(linesHolder);
    m_linesColumn->setContentsMargins(0, 0, 0, 0);
    m_linesColumn->setSpacing(16);
    items->addWidget(linesHolder);
    QPushButton* addItemButton = addLineButton(QStringLiteral("Add Item"));
    addItemButton->setObjectName(QStringLiteral("addItemButton"));
    items->addWidget(addItemButton);
    connect(addItemButton, &QPushButton::clicked, this, &DocumentForm::addItem);
    card->addDivider();

    // Payments.
    ui::FormSection* ledger = section(QStringLiteral("Payment Ledger"));
    m_noPayments = new QLabel(QStringLiteral("No payments recorded yet."));
    m_noPayments->setObjectName(QStringLiteral("noPayments"));
    m_noPayments->setContentsMargins(14, 14, 14, 14);
    ledger->addWidget(m_noPayments);
    auto* paymentsHolder = new QWidget;
    m_paymentsColumn = new QVBoxLayout(paymentsHolder);
    m_paymentsColumn->setContentsMargins(0, 0, 0, 0);
    m_paymentsColumn->setSpacing(16);
    ledger->addWidget(paymentsHolder);
    QPushButton* addPaymentButton = addLineButton(QStringLiteral("Add Payment"));
    addPaymentButton->setObjectName(QStringLiteral("addPaymentButton"));
    ledger->addWidget(addPaymentButton);
    connect(addPaymentButton, &QPushButton::clicked, this, &DocumentForm::addPayment);
    card->addDivider();

    // Totals.
    ui::FormSection* totals = section(QStringLiteral("Totals"));
    // Must run before the initial values are set: it creates the money fields, toggle, notes and
    // summary rows that the code below and refresh() dereference.
    buildTotals(totals->contentLayout());

    // Initial values.
    if (record) {
        m_customerId = record->customerId;
        m_customer->setText(record->customerName);
        m_phone->setText(record->customerPhone);
        // A record without an issue date gets the current time, as a new document does. A missing
        // due date stays empty.
        m_issueDate = record->issueDate ? record->issueDate : std::optional<QDateTime>(QDateTime::currentDateTime());
        m_dueDate = record->dueDate;
        // The displayed text and the exact amount are both remembered before the fields are set,
        // because setText() triggers refresh(), which calls discount() and tax() and compares
        // against these members.
        m_discountShown = moneyText(record->discountAmount);
        m_taxShown = moneyText(record->taxAmount);
        m_storedDiscount = record->discountAmount;
        m_storedTax = record->taxAmount;
        m_discount->setText(m_discountShown);
        m_tax->setText(m_taxShown);
        m_toggle->setChecked(record->pricesIncludeTax);
        m_notes->setPlainText(record->notes);
        for (const DocumentItemRecord& item : record->items) {
            appendLine()->fill(item);
        }
        for (const DocumentPaymentRecord& payment : record->payments) {
            appendPayment()->fill(payment);
        }
    } else {
        m_issueDate = QDateTime::currentDateTime();
    }
    // Covers both a new document and a record without items: the form always offers at least one
    // line, a rule removeLine() keeps up.
    if (m_lines.isEmpty()) {
        appendLine();
    }
    m_issue->setDate(m_issueDate ? std::optional<QDate>(ui::calendarDay(m_issueDate)) : std::nullopt);
    m_due->setDate(m_dueDate ? std::optional<QDate>(ui::calendarDay(m_dueDate)) : std::nullopt);

    setFillRole(m_noPayments, ColorRole::emptyFill);
    setTextRole(m_noPayments, ColorRole::muted);
    setBorderRole(m_noPayments, ColorRole::borderAt45);
    m_noPayments->setStyleSheet(QStringLiteral("QLabel#noPayments { border-radius: 6px; font-size: 13px; }"));
    refresh();
    // Loading runs on its own and the callback is empty because loadSuggestions() applies its
    // results itself. The form is usable before it finishes.
    QCoro::connect(loadSuggestions(), this, [] {});
}

void DocumentForm::buildTotals(QVBoxLayout* column) {
    m_discount = ui::inputField(QStringLiteral("Discount"));
    m_tax = ui::inputField(QStringLiteral("Tax / VAT"));
    for (QLineEdit* money : {m_discount, m_tax}) {
        money->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        ui::ThousandsSeparatorFormatter::attach(money);
        connect(money, &QLineEdit::textChanged, this, &DocumentForm::refresh);
    }
    column->addWidget(new ui::FieldPair(m_discount, m_tax, nullptr, 0));

    auto* switchLine = new QWidget;
    auto* switchRow = new QHBoxLayout(switchLine);
    switchRow->setContentsMargins(0, 0, 0, 0);
    auto* switchText = new QLabel(QStringLiteral("Prices include VAT"));
    switchText->setFont(AppTheme::font(13));
    switchRow->addWidget(switchText, 1);
    m_toggle = new ui::BoxToggle;
    m_toggle->setAccessibleName(QStringLiteral("Prices include VAT"));
    switchRow->addWidget(m_toggle);
    column->addWidget(switchLine);
    connect(m_toggle, &ui::BoxToggle::toggled, this, &DocumentForm::refresh);

    m_notes = ui::notesEditor(QStringLiteral("Notes"), 120);
    column->addWidget(m_notes);

    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("documentSummary"));
    box->setAttribute(Qt::WA_StyledBackground);
    auto* summary = new QVBoxLayout(box);
    summary->setContentsMargins(16, 16, 16, 16);
    summary->setSpacing(0);
    // An empty label stands for the divider and adds nothing to m_summary. The seven entries
    // therefore give six rows, indexed 0 to 5, and refresh() addresses them by these positions;
    // reordering or inserting a row here means changing the indices there.
    const QList<std::pair<QString, bool>> rows{{QStringLiteral("Subtotal"), false}, {QStringLiteral("Discount"), false},
                                               {QStringLiteral("Tax / VAT"), false}, {QString(), false},
                                               {QStringLiteral("Total Amount"), true}, {QStringLiteral("Amount Paid"), false},
                                               {QStringLiteral("Balance Due"), true}};
    for (const auto& [label, emphasised] : rows) {
        if (label.isEmpty()) {
            summary->addSpacing(8);
            summary->addWidget(ui::sectionDivider(0.45));
            summary->addSpacing(9);
            continue;
        }
        auto* row = new ui::SummaryRow(label, QString(), emphasised);
        m_summary.append(row);
        summary->addWidget(row);
    }
    column->addWidget(box);
    setFillRole(box, ColorRole::summaryFill);
    box->setStyleSheet(QStringLiteral("QWidget#documentSummary { border-radius: 6px; }"));

    m_cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    m_submit = new ui::ActionButton(m_args.submitLabel, ui::ButtonKind::primary);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    auto* buttons = new ui::ButtonRow(m_cancel, m_submit);
    buttons->layout()->setSpacing(16);
    column->addWidget(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &DocumentForm::cancelled);
    connect(m_submit, &QPushButton::clicked, this, &DocumentForm::submit);
}

// Compares with the label each row reports at the time of the call and returns null if none
// matches. refresh() changes the tax row's label with the toggle, so the text to search for
// depends on that state.
ui::SummaryRow* DocumentForm::summaryRow(const QString& label) const {
    for (ui::SummaryRow* row : m_summary) {
        if (row->label() == label) {
            return row;
        }
    }
    return nullptr;
}

// The busy state set here is what submit() tests to ignore further clicks. submit() does not set
// it, so the receiver of the draft has to switch it on and off again.
void DocumentForm::setSaving(bool saving) {
    m_submit->setBusy(saving);
    m_cancel->setEnabled(!saving);
}

void DocumentForm::setContext(const PageContext& context) {
    // Compared before the new context is stored, since afterwards both sides would be equal. Other
    // changes to the context are taken over without a reload.
    const bool changed =
        context.accessToken != m_args.context.accessToken || context.businessId != m_args.context.businessId;
    m_args.context = context;
    if (changed) {
        QCoro::connect(loadSuggestions(), this, [] {});
    }
}

QCoro::Task<void> DocumentForm::loadSuggestions() {
    // Each call takes a new number, and a running load gives up once its own is no longer the
    // latest. If setContext() starts load 2 while load 1 waits, load 1 sees 1 != 2 and drops its
    // result. Counting up before the session check means that losing the session also cancels a
    // running load.
    const quint64 generation = ++m_loadGeneration;
    // A copy held by the coroutine, so both requests use the same token and business even if
    // setContext() replaces m_args.context in between.
    const PageContext ctx = m_args.context;
    if (!ctx.hasSession()) {
        co_return;
    }
    // The form may be destroyed while a request is pending; this pointer then becomes null. It has
    // to be tested before any member is touched after a co_await, which is why it comes first in
    // the checks below.
    QPointer<DocumentForm> self(this);
    try {
        QList<CustomerRecord> customers = co_await ctx.clients->customers.listCustomers(ctx.accessToken, ctx.businessId);
        if (!self || generation != m_loadGeneration) {
            co_return;
        }
        QList<StockItem> items = co_await ctx.clients->stock.listItems(ctx.accessToken, ctx.businessId);
        if (!self || generation != m_loadGeneration) {
            co_return;
        }
        // Both lists are replaced only after both requests have succeeded, so customers and stock
        // items come from the same load. If the second request fails, the earlier lists remain.
        m_customers = std::move(customers);
        m_stockItems = std::move(items);
        refreshCustomerEntries();
        // Rows created before the load receive the same address again, now with the new contents
        // behind it.
        for (LineItemRow* row : m_lines) {
            row->setStockItems(&m_stockItems);
        }
        refresh();
    } catch (const std::exception&) {
        // The fields work without suggestions.
        if (!self) {
            co_return;
        }
    }
    // Also reached after a caught failure, so it signals that loading has ended, not that it
    // succeeded. The early returns above skip it.
    emit suggestionsLoaded();
}

// Builds one entry per customer in the order of m_customers, because pickCustomer() uses the
// chosen entry's index directly on that list. The second line joins phone and email with " - ",
// shows just one if the other is blank, and falls back to "Customer" if both are.
void DocumentForm::refreshCustomerEntries() {
    QList<ui::SuggestionEntry> entries;
    for (const CustomerRecord& c : m_customers) {
        QStringList second;
        if (!c.phone.trimmed().isEmpty()) {
            second << c.phone;
        }
        if (!c.email.trimmed().isEmpty()) {
            second << c.email;
        }
        entries.append({c.name, second.isEmpty() ? QStringLiteral("Customer") : second.join(QStringLiteral(" - ")),
                        {c.name, c.phone, c.email}});
    }
    m_customer->setEntries(entries);
}

void DocumentForm::pickCustomer(int index) {
    if (index < 0 || index >= m_customers.size()) {
        return;
    }
    const CustomerRecord& c = m_customers.at(index);
    // The id ties the document to the stored customer; it stays valid until customerEdited() sees
    // a different name.
    m_customerId = c.id;
    m_customer->setText(c.name);
    m_phone->setText(c.phone);
    refresh();
}

// Drops the customer link once the typed name no longer matches the chosen customer. With "Shop A"
// chosen, adding a trailing space keeps the id, while shortening it to "Shop" clears it. Typing
// "Shop A" again does not bring it back, as the empty id returns at once; the customer must be
// picked again. While no customers are loaded, any edit clears the id.
void DocumentForm::customerEdited(const QString& text) {
    if (m_customerId.isEmpty()) {
        return;
    }
    for (const CustomerRecord& c : m_customers) {
        if (c.id == m_customerId && c.name == text.trimmed()) {
            return;
        }
    }
    m_customerId.clear();
    refresh();
}

// Creates a row, wires its signals and returns it so that the constructor can fill it. The
// layout's holder widget becomes its parent and owns it, while m_lines keeps the order used for
// totals and the draft. Callers run refresh() afterwards.
LineItemRow* DocumentForm::appendLine() {
    auto* row = new LineItemRow;
    row->setStockItems(&m_stockItems);
    m_lines.append(row);
    m_linesColumn->addWidget(row);
    connect(row, &LineItemRow::changed, this, &DocumentForm::refresh);
    connect(row, &LineItemRow::removeRequested, this, [this, row] { removeLine(row); });
    return row;
}

// Works like appendLine(), but payment rows need no stock items and the list may be empty.
PaymentRow* DocumentForm::appendPayment() {
    auto* row = new PaymentRow;
    m_payments.append(row);
    m_paymentsColumn->addWidget(row);
    connect(row, &PaymentRow::changed, this, &DocumentForm::refresh);
    connect(row, &PaymentRow::removeRequested, this, [this, row] { removePayment(row); });
    return row;
}

void DocumentForm::addItem() {
    appendLine();
    refresh();
}

void DocumentForm::addPayment() {
    appendPayment();
    refresh();
}

void DocumentForm::removeLine(LineItemRow* row) {
    // The last line cannot be removed; refresh() tells a lone row that it is not removable, and
    // this check enforces the same rule.
    if (m_lines.size() <= 1) {
        return;
    }
    // Taken out of the list first, so that refresh() and submit() no longer see a row that is
    // about to be deleted.
    m_lines.removeOne(row);
    row->hide();
    // The request comes from a signal of this very row, so deleting it at once would destroy an
    // object whose code is still running. hide() makes it disappear in the meantime.
    row->deleteLater();
    refresh();
}

// There is no minimum here: when the last payment goes, refresh() brings back the "No payments
// recorded yet." label.
void DocumentForm::removePayment(PaymentRow* row) {
    m_payments.removeOne(row);
    row->hide();
    row->deleteLater();
    refresh();
}

double DocumentForm::subtotal() const {
    double sum = 0;
    for (const LineItemRow* row : m_lines) {
        sum += row->total();
    }
    return sum;
}

// While the field still shows the text made from the record, the record's exact amount is returned
// instead of the parsed text. If 12.345 were displayed as 12.35, opening and saving the document
// would thus keep 12.345. Any other text is parsed.
double DocumentForm::discount() const {
    if (m_storedDiscount && m_discount->text() == m_discountShown) {
        return *m_storedDiscount;
    }
    return ui::_readMoney(m_discount->text());
}

// Follows the same rule as discount(), so an untouched tax amount is passed on exactly as stored.
double DocumentForm::tax() const {
    if (m_storedTax && m_tax->text() == m_taxShown) {
        return *m_storedTax;
    }
    return ui::_readMoney(m_tax->text());
}

// Tax is added only when prices do not already include it. With a subtotal of 100, a discount of
// 10 and tax of 9, the total is 99 with the toggle off and 90 with it on. A discount larger than
// the rest gives 0, not a negative total.
double DocumentForm::total() const {
    double t = subtotal() - discount();
    if (!m_toggle->isChecked()) {
        t += tax();
    }
    return std::max(0.0, t);
}

double DocumentForm::paid() const {
    double sum = 0;
    for (const PaymentRow* row : m_payments) {
        sum += row->amount();
    }
    return sum;
}

// Overpayment shows as nothing due: a total of 99 with 120 paid gives 0, not -21.
double DocumentForm::balance() const {
    return std::max(0.0, total() - paid());
}

std::optional<QDate> DocumentForm::issueDate() const {
    return m_issueDate ? std::optional<QDate>(ui::calendarDay(m_issueDate)) : std::nullopt;
}

std::optional<QDate> DocumentForm::dueDate() const {
    return m_dueDate ? std::optional<QDate>(ui::calendarDay(m_dueDate)) : std::nullopt;
}

// Recomputes everything derived from the current rows and fields. It also runs during construction
// through the money fields' signals, so it must cope with empty row lists and relies on all six
// summary rows being there.
void DocumentForm::refresh() {
    const bool several = m_lines.size() > 1;
    for (LineItemRow* row : m_lines) {
        row->setRemovable(several);
    }
    m_noPayments->setVisible(m_payments.isEmpty());
    m_summary[0]->setValue(ui::_currencyText(subtotal()));
    m_summary[1]->setValue(ui::_currencyText(discount()));
    // The label tells the user whether the tax is added to the total or already contained in it;
    // the amount shown is tax() either way.
    m_summary[2]->setLabel(m_toggle->isChecked() ? QStringLiteral("Tax / VAT included") : QStringLiteral("Tax / VAT"));
    m_summary[2]->setValue(ui::_currencyText(tax()));
    m_summary[3]->setValue(ui::_currencyText(total()));
    m_summary[4]->setValue(ui::_currencyText(paid()));
    m_summary[5]->setValue(ui::_currencyText(balance()));
}

void DocumentForm::submit() {
    // Ignores clicks while a save is in progress, so the same draft is not emitted twice.
    if (m_submit->busy()) {
        return;
    }
    bool ok = !m_customer->text().trimmed().isEmpty();
    ui::setFieldError(m_customerError, ok ? QString() : QStringLiteral("Required"));
    for (LineItemRow* row : m_lines) {
        // check() stands on the left so that it runs for every row even after an earlier failure.
        // With ok first, && would stop calling it, and later rows would go unchecked in this
        // attempt.
        ok = row->check() && ok;
    }
    for (PaymentRow* row : m_payments) {
        ok = row->check() && ok;
    }
    if (!ok) {
        showTopToast(this, QStringLiteral("Fill the required document fields before saving."), ToastType::error);
        return;
    }
    DocumentDraft draft;
    draft.documentType = m_documentType;
    // Empty when the name was typed freely or changed after picking; the name and phone are sent
    // as text in either case.
    draft.customerId = m_customerId;
    draft.customerName = m_customer->text().trimmed();
    draft.customerPhone = m_phone->text().trimmed();
    draft.issueDate = m_issueDate;
    draft.dueDate = m_dueDate;
    // Taken from discount() and tax() rather than from the field text, so untouched amounts keep
    // their stored precision.
    draft.discountAmount = discount();
    draft.taxAmount = tax();
    draft.pricesIncludeTax = m_toggle->isChecked();
    draft.status = m_status;
    draft.notes = m_notes->toPlainText().trimmed();
    for (const LineItemRow* row : m_lines) {
        draft.items.append(row->draft());
    }
    for (const PaymentRow* row : m_payments) {
        draft.payments.append(row->draft());
    }
    emit submitted(draft);
}

} // namespace documents_ui
