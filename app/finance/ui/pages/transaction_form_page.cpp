#include "app/finance/ui/pages/transaction_form_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/finance/ui/finance_ledger.hpp"
#include "app/finance/ui/shared_bridge.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/segmented_choice.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedLayout>

#include <QCoro/QCoroSignal>

#include <cmath>

using namespace finance_ui;

namespace {

constexpr char16_t kCalendar = 0xe935;
const FinanceApiClient kClient;

/// The read-only date field: a press anywhere opens the dialog.
class DateField : public QLineEdit {
public:
    std::function<void()> onPress;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && onPress) {
            onPress();
        }
    }
};

QLineEdit* field(const QString& hint, QLineEdit* edit = nullptr) {
    QLineEdit* f = edit != nullptr ? edit : new QLineEdit;
    f->setPlaceholderText(hint);
    f->setFixedHeight(40);
    return f;
}

QWidget* section(const QString& title, const QList<QWidget*>& rows, QWidget* context) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    const int side = bridge::sectionPadding(context);
    column->setContentsMargins(side, 24, side, 24);
    column->setSpacing(16);
    column->addWidget(sectionTitle(title));
    for (QWidget* row : rows) {
        column->addWidget(row);
    }
    return box;
}

QLabel* summaryValueLabel() {
    auto* label = textLabel(QString(), 13, QFont::Medium);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QDateTime localDay(const QDate& day) {
    return QDateTime(day, QTime(0, 0));
}

} // namespace

namespace finance_ui {

QCoro::Task<std::optional<QDate>> _showFinanceDatePicker(QWidget* context, QDate initial) {
    QPointer<QDialog> dialog = new QDialog(context != nullptr ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("financeDatePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(320, 360);
    dialog->setWindowTitle(QStringLiteral("Date"));
    auto* column = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    // A date outside the range opens at its nearest end.
    calendar->setSelectedDate(std::clamp(initial, QDate(2000, 1, 1), QDate(2100, 1, 1)));
    calendar->setGridVisible(false);
    column->addWidget(calendar);
    auto picked = std::make_shared<std::optional<QDate>>();
    QObject::connect(calendar, &QCalendarWidget::clicked, dialog, [dialog, picked](QDate date) {
        *picked = date;
        dialog->accept();
    });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    co_return *picked;
}

} // namespace finance_ui

TransactionFormPage::TransactionFormPage(PageContext context, bool edit, QWidget* parent)
    : SectionPage(std::move(context), parent),
      m_edit(edit),
      m_loading(edit),
      m_message(mutedLabel(QString(), 13)),
      m_type(new SegmentedChoice(QStringLiteral("Transaction Type"), kTypes)),
      m_status(new SegmentedChoice(QStringLiteral("Status"), kFormStatuses)),
      m_date(field(QStringLiteral("Date"), new DateField)),
      m_category(field(QStringLiteral("Category"),
                       new bridge::SuggestionField(QStringLiteral("Category"), kCategorySuggestions))),
      m_counterparty(field(QStringLiteral("Customer / Supplier / Staff"),
                           new bridge::SuggestionField(QStringLiteral("Customer / Supplier / Staff"),
                                                       kCounterpartySuggestions))),
      m_account(new QComboBox),
      m_reference(field(QStringLiteral("Reference / Document No."))),
      m_amount(field(QStringLiteral("Amount"))),
      m_description(field(QStringLiteral("Description"))),
      m_notes(new QPlainTextEdit),
      m_summaryType(summaryValueLabel()),
      m_summaryAccount(summaryValueLabel()),
      m_summaryStatus(summaryValueLabel()),
      m_summaryHeadline(textLabel(QString(), 14, QFont::Bold)),
      m_summaryValue(textLabel(QString(), 14, QFont::Bold)),
      m_save(new ActionButton(edit ? QStringLiteral("Save Changes") : QStringLiteral("Save Transaction"),
                              ActionButton::Kind::primary)) {
    setObjectName(edit ? QStringLiteral("EditTransactionPage") : QStringLiteral("NewTransactionPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (this->context().standalone) {
        column->addWidget(standaloneTopBar(edit ? QStringLiteral("Edit Transaction") : QStringLiteral("New Transaction"),
                                           [this] { cancel(); }));
    }
    auto* states = new QWidget;
    m_states = new QStackedLayout(states);
    column->addWidget(states, 1);
    m_states->addWidget(centredSpinner());
    auto* messageBox = new QWidget;
    auto* messageColumn = new QVBoxLayout(messageBox);
    m_message->setObjectName(QStringLiteral("formMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    messageColumn->addWidget(m_message);
    m_states->addWidget(messageBox);
    m_formView = buildForm();
    m_states->addWidget(m_formView);

    m_type->setValue(QStringLiteral("Income"));
    m_status->setValue(QStringLiteral("Cleared"));
    m_account->addItems(kAccounts);
    if (!edit) {
        m_date->setText(DateFormatter::formatWithOrdinal(QDate::currentDate()));
    }
    refreshSummary();
    m_states->setCurrentIndex(edit ? 0 : 2);
}

QWidget* TransactionFormPage::buildForm() {
    auto* card = borderedCard();
    card->setObjectName(QStringLiteral("recordCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_date->setReadOnly(true);
    m_date->addAction(AppFonts::icon(kCalendar, 18, AppTheme::colors().textMuted), QLineEdit::TrailingPosition);
    static_cast<DateField*>(m_date)->onPress = [this] { pickDate(); };
    m_account->setFixedHeight(40);
    m_account->setToolTip(QStringLiteral("Account"));
    bridge::applyThousandsSeparator(m_amount);
    m_notes->setPlaceholderText(QStringLiteral("Add finance notes or internal audit comments..."));
    m_notes->setFixedHeight(132);

    column->addWidget(section(QStringLiteral("Transaction Record"), {m_type}, this));
    column->addWidget(dividerLine());
    auto* dateBox = new QWidget;
    auto* dateColumn = new QVBoxLayout(dateBox);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    dateColumn->addWidget(m_date);
    column->addWidget(section(QStringLiteral("Transaction Details"),
                              {new ResponsivePair(dateBox, m_status), m_category, m_counterparty,
                               new ResponsivePair(m_account, m_reference)},
                              this));
    column->addWidget(dividerLine());

    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("transactionSummary"));
    summary->setStyleSheet(QStringLiteral("QFrame#transactionSummary { background: %1; border: 1px solid %2; border-radius: 6px; }")
                               .arg(AppTheme::colors().surface.name(), AppTheme::colors().border.name()));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(16, 16, 16, 16);
    summaryColumn->setSpacing(10);
    const auto summaryRow = [summaryColumn](QLabel* label, QLabel* value) {
        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(value);
        summaryColumn->addLayout(row);
    };
    summaryRow(mutedLabel(QStringLiteral("Transaction Type"), 13), m_summaryType);
    summaryRow(mutedLabel(QStringLiteral("Account"), 13), m_summaryAccount);
    summaryRow(mutedLabel(QStringLiteral("Status"), 13), m_summaryStatus);
    summaryColumn->addWidget(dividerLine());
    summaryRow(m_summaryHeadline, m_summaryValue);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 8, 0, 0);
    buttonRow->setSpacing(12);
    auto* cancelButton = new ActionButton(QStringLiteral("Cancel"), ActionButton::Kind::secondary);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setFixedHeight(48);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setFixedHeight(48);
    buttonRow->addWidget(cancelButton, 1);
    buttonRow->addWidget(m_save, 1);
    column->addWidget(section(QStringLiteral("Amount & Notes"), {m_amount, m_description, m_notes, summary, buttons}, this));

    connect(m_type, &SegmentedChoice::chosen, this, &TransactionFormPage::refreshSummary);
    connect(m_status, &SegmentedChoice::chosen, this, &TransactionFormPage::refreshSummary);
    connect(m_account, &QComboBox::currentTextChanged, this, &TransactionFormPage::refreshSummary);
    connect(m_amount, &QLineEdit::textChanged, this, &TransactionFormPage::refreshSummary);
    connect(cancelButton, &QPushButton::clicked, this, &TransactionFormPage::cancel);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });

    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    const int side = bridge::horizontalPadding(this);
    holderColumn->setContentsMargins(side - 16, 0, side - 16, 0);
    holderColumn->addWidget(new bridge::PageFrame(card));
    return holder;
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
    QString text = m_amount->text();
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

QString TransactionFormPage::summaryHeadline() const {
    return m_summaryHeadline->text();
}

QString TransactionFormPage::summaryValue() const {
    return m_summaryValue->text();
}

void TransactionFormPage::refreshSummary() {
    const bool outflow = type() == QLatin1String("Expense") || type() == QLatin1String("Payable");
    const double signedAmount = outflow ? -amountValue() : amountValue();
    m_summaryType->setText(type());
    m_summaryAccount->setText(account());
    m_summaryStatus->setText(status());
    const bool negative = signedAmount < 0;
    m_summaryHeadline->setText(negative ? QStringLiteral("Recorded Outflow") : QStringLiteral("Recorded Inflow"));
    m_summaryValue->setText((negative ? QStringLiteral("-") : QStringLiteral("+")) +
                            CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') +
                            bridge::fmt(std::fabs(signedAmount)));
    m_summaryValue->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                                      .arg((negative ? AppTheme::errorColor() : QColor(0x16, 0xA3, 0x4A)).name()));
}

void TransactionFormPage::load() {
    if (m_edit) {
        loadTransaction();
    }
}

void TransactionFormPage::contextChanged(const PageContext& previous) {
    const bool sessionSame =
        previous.accessToken == context().accessToken && previous.businessId == context().businessId;
    // A new session reloads through the base; a new record id alone here.
    if (m_edit && sessionSame && previous.recordId != context().recordId) {
        loadTransaction();
    }
}

void TransactionFormPage::showMessage(const QString& text) {
    m_message->setText(text);
    m_states->setCurrentIndex(1);
}

QCoro::Task<void> TransactionFormPage::loadTransaction() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    const QString id = ctx.recordId.value_or(QString());
    if (id.isEmpty() || !ctx.hasSession()) {
        m_loading = false;
        m_loaded.reset();
        showMessage(QStringLiteral("Select a transaction to update."));
        co_return;
    }
    m_loading = true;
    m_states->setCurrentIndex(0);
    QPointer<TransactionFormPage> self(this);
    try {
        const FinanceTransaction record = co_await kClient.getTransaction(ctx.accessToken, ctx.businessId, id);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        apply(record);
        m_loading = false;
        m_states->setCurrentIndex(2);
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        m_loaded.reset();
        const QString text = dynamic_cast<const FinanceApiException*>(&error) != nullptr
                                 ? errorText(error)
                                 : QStringLiteral("Could not load transaction.");
        // A record that was never shown is not offered for saving.
        showMessage(text);
        showTopToast(this, text, ToastType::error);
    }
}

void TransactionFormPage::apply(const FinanceTransaction& record) {
    m_loaded = record;
    m_type->setValue(record.type.isEmpty() ? QStringLiteral("Income") : record.type);
    m_status->setValue(record.status.isEmpty() ? QStringLiteral("Pending") : record.status);
    const QString account = record.account.isEmpty() ? QStringLiteral("Cash") : record.account;
    // A stored account outside the four is offered as an extra entry.
    while (m_account->count() > kAccounts.size()) {
        m_account->removeItem(m_account->count() - 1);
    }
    if (!kAccounts.contains(account)) {
        m_account->addItem(account);
    }
    m_account->setCurrentText(account);
    const std::optional<QDate> day = _day(record.transactionDate);
    m_date->setText(DateFormatter::formatWithOrdinal(day.value_or(QDate::currentDate())));
    m_category->setText(record.category);
    m_counterparty->setText(record.counterparty);
    m_reference->setText(record.reference);
    m_description->setText(record.description);
    m_notes->setPlainText(record.notes);
    m_amount->setText(bridge::fmt(std::fabs(record.amount)));
    m_loadedAmountText = m_amount->text();
    m_loadedDateText = m_date->text();
    refreshSummary();
}

FinanceTransactionDraft TransactionFormPage::draft() const {
    FinanceTransactionDraft d;
    if (const std::optional<QDate> day = _parseFinanceDate(m_date->text())) {
        d.transactionDate = localDay(*day);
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
    if (m_saving) {
        co_return;
    }
    if (m_category->text().trimmed().isEmpty()) {
        showTopToast(this, QStringLiteral("Category is required."), ToastType::error);
        co_return;
    }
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
    request.requestId = m_identity.idFor(request.toJson().toJson());
    QPointer<TransactionFormPage> self(this);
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
        m_identity.finished(nullptr);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        m_identity.finished(&error);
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
    if (context().onSaved) {
        context().onSaved();
    } else {
        closeRoute(this);
    }
}

void TransactionFormPage::cancel() {
    if (context().onCancel) {
        context().onCancel();
    } else {
        closeRoute(this);
    }
}

QCoro::Task<void> TransactionFormPage::pickDate() {
    const QDate initial = _parseFinanceDate(m_date->text()).value_or(QDate::currentDate());
    QPointer<TransactionFormPage> self(this);
    const std::optional<QDate> picked = co_await _showFinanceDatePicker(this, initial);
    if (self && picked) {
        m_date->setText(DateFormatter::formatWithOrdinal(*picked));
    }
}

NewTransactionPage::NewTransactionPage(PageContext context, QWidget* parent)
    : TransactionFormPage(std::move(context), false, parent) {}

EditTransactionPage::EditTransactionPage(PageContext context, QWidget* parent)
    : TransactionFormPage(std::move(context), true, parent) {}
