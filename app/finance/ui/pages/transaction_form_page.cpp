/*
 * Runs one form for recording a new transaction and for changing a stored one, with m_edit telling
 * the two apart. The constructor makes the inputs, buildForm places and connects them, and
 * refreshSummary recomputes the summary when a value it shows changes. For an edit,
 * loadTransaction fetches the record and apply copies it into the fields; save then checks the
 * fields, has draft turn them into a request and sends it. Both are coroutines that may resume
 * after the page is gone, so they look at a QPointer, and the load also at its generation, before
 * using members again.
 */
#include "app/finance/ui/pages/transaction_form_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <cmath>

using namespace finance_ui;

namespace {

const FinanceApiClient kClient;

} // namespace

// An edit starts as loading because its fields mean nothing until a record arrives. Income and
// Cleared suit a new entry; apply has its own fallbacks.
TransactionFormPage::TransactionFormPage(PageContext context, bool edit, QWidget* parent)
    : RecordPage(std::move(context), edit ? QStringLiteral("Edit Transaction") : QStringLiteral("New Transaction"),
                 parent),
      m_edit(edit),
      m_loading(edit),
      m_type(new ui::SegmentedChoice(QStringLiteral("Transaction Type"), kTypes, QStringLiteral("Income"))),
      m_status(new ui::SegmentedChoice(QStringLiteral("Status"), kFormStatuses, QStringLiteral("Cleared"))),
      m_date(new ui::DateField(QStringLiteral("Date"))),
      m_category(suggestionField(QStringLiteral("Category"), kCategorySuggestions)),
      m_counterparty(suggestionField(QStringLiteral("Customer / Supplier / Staff"), kCounterpartySuggestions)),
      m_account(new ui::FilterDropdown(kAccounts, kAccounts.first())),
      m_reference(ui::inputField(QStringLiteral("Reference / Document No."))),
      m_amount(ui::moneyField(QStringLiteral("Amount"))),
      m_description(ui::inputField(QStringLiteral("Description"))),
      m_notes(ui::notesEditor(QStringLiteral("Add finance notes or internal audit comments..."))),
      m_summaryType(new ui::SummaryRow(QStringLiteral("Transaction Type"), QString())),
      m_summaryAccount(new ui::SummaryRow(QStringLiteral("Account"), QString())),
      m_summaryStatus(new ui::SummaryRow(QStringLiteral("Status"), QString())),
      m_summaryTotal(new ui::SummaryRow(QString(), QString(), true, nullptr, 14)),
      m_save(new ui::ActionButton(edit ? QStringLiteral("Save Changes") : QStringLiteral("Save Transaction"),
                                  ui::ButtonKind::primary)) {
    setObjectName(edit ? QStringLiteral("EditTransactionPage") : QStringLiteral("NewTransactionPage"));
    setContent(buildForm());
    if (!edit) {
        m_date->setDate(QDate::currentDate());
    }
    // The signals connected in buildForm report later changes only, so the summary is filled once
    // by hand; its rows would otherwise stay blank until the first edit.
    refreshSummary();
    if (edit) {
        showLoading();
    }
}

QWidget* TransactionFormPage::buildForm() {
    auto* card = new ui::FormCard;
    card->setObjectName(QStringLiteral("transactionForm"));
    m_account->setFixedHeight(40);
    m_account->setToolTip(QStringLiteral("Account"));

    card->addSection(QStringLiteral("Transaction Record"))->addWidget(m_type);
    card->addDivider();
    ui::FormSection* details = card->addSection(QStringLiteral("Transaction Details"));
    details->addWidget(new ui::FieldPair(m_date, m_status));
    details->addWidget(m_category);
    details->addWidget(m_counterparty);
    details->addWidget(new ui::FieldPair(m_account, m_reference));
    card->addDivider();

    auto* summary = new QFrame;
    // The style sheet below selects the frame by this name, so the rounded corners stay off frames
    // nested inside it. The two strings must match.
    summary->setObjectName(QStringLiteral("transactionSummary"));
    setFillRole(summary, ColorRole::surface);
    setBorderRole(summary, ColorRole::border);
    summary->setStyleSheet(QStringLiteral("QFrame#transactionSummary { border-radius: 6px; }"));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(16, 14, 16, 14);
    summaryColumn->setSpacing(10);
    summaryColumn->addWidget(m_summaryType);
    summaryColumn->addWidget(m_summaryAccount);
    summaryColumn->addWidget(m_summaryStatus);
    summaryColumn->addWidget(ui::sectionDivider());
    summaryColumn->addWidget(m_summaryTotal);

    auto* cancelButton = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    ui::FormSection* amount = card->addSection(QStringLiteral("Amount & Notes"));
    amount->addWidget(m_amount);
    amount->addWidget(m_description);
    amount->addWidget(m_notes);
    amount->addWidget(summary);
    amount->addWidget(new ui::ButtonRow(cancelButton, m_save));

    connect(m_type, &ui::SegmentedChoice::changed, this, &TransactionFormPage::refreshSummary);
    connect(m_status, &ui::SegmentedChoice::changed, this, &TransactionFormPage::refreshSummary);
    connect(m_account, &QComboBox::currentTextChanged, this, &TransactionFormPage::refreshSummary);
    connect(m_amount, &QLineEdit::textChanged, this, &TransactionFormPage::refreshSummary);
    connect(cancelButton, &QPushButton::clicked, this, &TransactionFormPage::cancel);
    // The task save returns is dropped here. A QCoro task starts at once and keeps running without
    // anyone awaiting it.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    opaqueScrollArea(card->scrollArea());
    return card->scrollArea();
}

QString TransactionFormPage::type() const {
    return m_type->value();
}

QString TransactionFormPage::status() const {
    return m_status->value();
}

QString TransactionFormPage::account() const {
    return m_account->currentText();
}

double TransactionFormPage::amountValue() const {
    return ui::_parseAmount(m_amount->text());
}

QString TransactionFormPage::summaryHeadline() const {
    return m_summaryTotal->label();
}

QString TransactionFormPage::summaryValue() const {
    return m_summaryTotal->value();
}

void TransactionFormPage::refreshSummary() {
    // Expense and Payable count as money going out and any other type as money coming in. For an
    // Expense of 1,500 signedAmount is -1500, so the headline reads Recorded Outflow and the value
    // starts with a minus in the error colour.
    const bool outflow = type() == QLatin1String("Expense") || type() == QLatin1String("Payable");
    const double signedAmount = outflow ? -amountValue() : amountValue();
    m_summaryType->setValue(type());
    m_summaryAccount->setValue(account());
    m_summaryStatus->setValue(status());
    const bool negative = signedAmount < 0;
    m_summaryTotal->setLabel(negative ? QStringLiteral("Recorded Outflow") : QStringLiteral("Recorded Inflow"));
    m_summaryTotal->setValue((negative ? QStringLiteral("-") : QStringLiteral("+")) +
                                 CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') +
                                 ui::_fmt(std::fabs(signedAmount)),
                             negative ? ColorRole::error : ColorRole::success);
}

void TransactionFormPage::load() {
    if (m_edit) {
        loadTransaction();
    }
}

QCoro::Task<void> TransactionFormPage::loadTransaction() {
    // Marks this run as the newest load. If reload starts another while this one waits,
    // isCurrentLoad turns false for the older generation and its answer is dropped.
    const quint64 generation = beginLoad();
    // Copied before the wait, because the page's context may be replaced while the request is
    // under way.
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    // Cleared before the first suspension, so save refuses an edit until this load has delivered
    // its record, also when the load fails.
    m_loaded.reset();
    if (id.isEmpty() || !ctx.hasSession()) {
        m_loading = false;
        showMessage(QStringLiteral("Select a transaction to update."));
        co_return;
    }
    m_loading = true;
    showLoading();
    QPointer<TransactionFormPage> self(this);
    try {
        const FinanceTransaction record = co_await kClient.getTransaction(ctx.accessToken, ctx.businessId, id);
        // self is tested first: isCurrentLoad is a member and must not be called on a deleted
        // page.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        apply(record);
        m_loading = false;
        showContent();
    } catch (const std::exception& error) {
        // A late failure is dropped like a late answer, or it would cover the newer record with an
        // error.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        const QString text = dynamic_cast<const FinanceApiException*>(&error) != nullptr
                                 ? errorText(error)
                                 : QStringLiteral("Could not load transaction.");
        // A record that was never shown is not offered for saving over.
        showMessage(text);
        showTopToast(this, text, ToastType::error);
    }
}

// Fills the form from a stored record. Empty values fall back to Income, Pending and Cash, and an
// invalid date to today, so each choice has something selected.
void TransactionFormPage::apply(const FinanceTransaction& record) {
    m_loaded = record;
    m_type->setValue(record.type.isEmpty() ? QStringLiteral("Income") : record.type);
    m_status->setValue(record.status.isEmpty() ? QStringLiteral("Pending") : record.status);
    const QString account = record.account.isEmpty() ? QStringLiteral("Cash") : record.account;
    // A stored account outside the four is offered as an extra entry.
    while (m_account->count() > kAccounts.size()) {
        // Entries past the fixed accounts were added for an earlier record. Removing from the end
        // keeps the fixed ones and stops extras piling up over reloads.
        m_account->removeItem(m_account->count() - 1);
    }
    // A combo box that is not editable can select only a text it holds, so the entry has to exist
    // before setCurrentText.
    if (!kAccounts.contains(account)) {
        m_account->addItem(account);
    }
    m_account->setCurrentText(account);
    const QDate day = ui::calendarDay(record.transactionDate);
    m_date->setDate(day.isValid() ? day : QDate::currentDate());
    m_category->setText(record.category);
    m_counterparty->setText(record.counterparty);
    m_reference->setText(record.reference);
    m_description->setText(record.description);
    m_notes->setPlainText(record.notes);
    m_amount->setText(ui::_fmt(std::fabs(record.amount)));
    // Read back from the field, so the comparison in draft holds even if the field alters what it
    // is given. If the text shows fewer decimals than are stored, editing just the notes still
    // sends the stored number.
    m_loadedAmountText = m_amount->text();
    refreshSummary();
}

FinanceTransactionDraft TransactionFormPage::draft() const {
    FinanceTransactionDraft d;
    // A date text that cannot be parsed leaves transactionDate at the draft's own default.
    if (const std::optional<QDate> day = ui::_parseFinanceDate(m_date->text())) {
        d.transactionDate = ui::dayTime(*day);
    }
    d.type = type();
    d.category = m_category->text().trimmed();
    d.counterparty = m_counterparty->text().trimmed();
    d.account = account();
    d.reference = m_reference->text().trimmed();
    d.description = m_description->text().trimmed();
    // An untouched amount goes back exactly as it was read.
    d.amount = m_loaded && m_amount->text() == m_loadedAmountText ? std::fabs(m_loaded->amount) : amountValue();
    d.status = status();
    d.notes = m_notes->toPlainText().trimmed();
    return d;
}

QCoro::Task<void> TransactionFormPage::save() {
    // The event loop runs while the request waits, so a second click could start a second save;
    // this stops it.
    if (m_saving) {
        co_return;
    }
    if (m_category->text().trimmed().isEmpty()) {
        showTopToast(this, QStringLiteral("Category is required."), ToastType::error);
        co_return;
    }
    // Written as a negated test so that NaN is refused as well as zero and negatives. Unreadable
    // text reads as 0 and stops here too.
    if (!(amountValue() > 0)) {
        showTopToast(this, QStringLiteral("Amount must be greater than zero."), ToastType::error);
        co_return;
    }
    if (m_description->text().trimmed().isEmpty()) {
        showTopToast(this, QStringLiteral("Description is required."), ToastType::error);
        co_return;
    }
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    // An edit also needs m_loaded: without it the fields hold defaults or an earlier record's
    // values, and sending them would overwrite the stored ones.
    if (!ctx.hasSession() || (m_edit && (id.isEmpty() || !m_loaded))) {
        showTopToast(this,
                     m_edit ? QStringLiteral("Select a transaction to update.")
                            : QStringLiteral("Select a business to continue."),
                     ToastType::error);
        co_return;
    }
    m_saving = true;
    m_save->setBusy(true);
    FinanceTransactionDraft request = draft();
    // The id is asked for with the JSON of the draft as it stands before the id is put in, so the
    // id never feeds into its own input.
    request.requestId = m_identity.requestIdFor(request.toJson().toJson());
    QPointer<TransactionFormPage> self(this);
    // Carries the message out of the catch block, so success and failure share the lines that
    // release the button and m_saving.
    std::optional<QString> failure;
    try {
        if (m_edit) {
            co_await kClient.updateTransaction(ctx.accessToken, ctx.businessId, request, id);
        } else {
            co_await kClient.createTransaction(ctx.accessToken, ctx.businessId, request);
        }
        if (!self) {
            co_return;
        }
        m_identity.succeeded();
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_identity.failed(error);
        failure = dynamic_cast<const FinanceApiException*>(&error) != nullptr
                      ? errorText(error)
                      : (m_edit ? QStringLiteral("Could not update transaction.")
                                : QStringLiteral("Could not save transaction."));
    }
    m_saving = false;
    m_save->setBusy(false);
    if (failure) {
        showTopToast(this, *failure, ToastType::error);
        co_return;
    }
    showTopToast(this, m_edit ? QStringLiteral("Transaction updated successfully.")
                              : QStringLiteral("Transaction saved successfully."));
    // Comes last because the callback may leave the page, after which no member should be used.
    ui::_cancel(context().onSaved, this);
}

void TransactionFormPage::cancel() {
    ui::_cancel(context().onCancel, this);
}

NewTransactionPage::NewTransactionPage(PageContext context, QWidget* parent)
    : TransactionFormPage(std::move(context), false, parent) {}

EditTransactionPage::EditTransactionPage(PageContext context, QWidget* parent)
    : TransactionFormPage(std::move(context), true, parent) {}
