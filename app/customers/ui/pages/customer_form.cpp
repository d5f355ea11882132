/*
 * Builds the form for a customer's details and converts between its inputs and the data types:
 * fill() copies a CustomerRecord into the inputs, and draft() reads them back as a CustomerDraft.
 * The form does not save anything; it emits saveRequested or cancelRequested and leaves the rest
 * to its owner. draft() does not validate, so check() has to be called before it. A summary box
 * repeats type, status and amounts, and updateSummary() recomputes it from the inputs whenever one
 * of these changes.
 */
#include "app/customers/ui/pages/customer_form.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

// The constructor's preselected values, "Retail" and "Active", must stay in these lists. Unlike
// the list page's statuses, these have no "All Status" entry, since a customer needs a real one.
const QStringList CustomerForm::kTypes{QStringLiteral("Retail"), QStringLiteral("Wholesale"), QStringLiteral("Corporate")};
const QStringList CustomerForm::kStatuses{QStringLiteral("Active"), QStringLiteral("Inactive"), QStringLiteral("VIP"),
                                          QStringLiteral("Blocked")};


CustomerForm::CustomerForm(const QString& saveLabel, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ui::FormCard;
    outer->addWidget(card->scrollArea());

    ui::FormSection* record = card->addSection(QStringLiteral("Customer Record"));
    m_since = new ui::DateField(QStringLiteral("Customer Since"));
    m_since->setDate(QDate::currentDate());
    record->addWidget(m_since);
    m_type = new ui::SegmentedChoice(QStringLiteral("Customer Type"), kTypes, QStringLiteral("Retail"));
    record->addWidget(m_type);
    card->addDivider();

    ui::FormSection* details = card->addSection(QStringLiteral("Customer Details"));
    m_name = ui::inputField(QStringLiteral("Customer name"));
    m_name->setObjectName(QStringLiteral("customerName"));
    details->addWidget(m_name);
    m_phone = ui::inputField(QStringLiteral("Phone number"));
    // A hint for input methods such as on-screen keyboards, not validation; check() tests only
    // that the phone is not blank.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_email = ui::inputField(QStringLiteral("Email address"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    details->addWidget(new ui::FieldPair(m_phone, m_email));
    m_company = ui::inputField(QStringLiteral("Company / Organization"));
    // draft() takes whatever text stands here and does not compare it with the suggestions.
    m_source = new ui::SuggestionInput(QStringLiteral("Source"));
    details->addWidget(new ui::FieldPair(m_company, m_source));
    m_address = ui::inputField(QStringLiteral("Address / Delivery area"));
    details->addWidget(m_address);
    card->addDivider();

    ui::FormSection* account = card->addSection(QStringLiteral("Account Settings"));
    m_status = new ui::SegmentedChoice(QStringLiteral("Customer Status"), kStatuses, QStringLiteral("Active"));
    account->addWidget(m_status);
    m_credit = ui::moneyField(QStringLiteral("Credit Limit"));
    m_opening = ui::moneyField(QStringLiteral("Opening Balance"));
    account->addWidget(new ui::FieldPair(m_credit, m_opening));
    card->addDivider();

    ui::FormSection* notes = card->addSection(QStringLiteral("Additional Notes"));
    m_notes = ui::notesEditor(QStringLiteral("Add customer preferences, delivery notes, or internal notes..."));
    notes->addWidget(m_notes);
    notes->addSpacing(24);

    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("customerSummary"));
    m_summary->setAttribute(Qt::WA_StyledBackground);
    auto* summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(16, 16, 16, 16);
    summary->setSpacing(0);
    m_typeRow = new ui::SummaryRow(QStringLiteral("Customer Type"), QString());
    m_statusRow = new ui::SummaryRow(QStringLiteral("Status"), QString());
    m_creditRow = new ui::SummaryRow(QStringLiteral("Credit Limit"), QString());
    m_openingRow = new ui::SummaryRow(QStringLiteral("Opening Balance"), QString(), true);
    summary->addWidget(m_typeRow);
    summary->addWidget(m_statusRow);
    summary->addWidget(m_creditRow);
    summary->addSpacing(8);
    summary->addWidget(ui::sectionDivider(0.45));
    summary->addSpacing(8);
    summary->addWidget(m_openingRow);
    notes->addWidget(m_summary);
    notes->addSpacing(40);

    m_cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    m_save = new ui::ActionButton(saveLabel, ui::ButtonKind::primary);
    notes->addWidget(new ui::ButtonRow(m_cancel, m_save));

    setFillRole(m_summary, ColorRole::summaryFill);
    // The object name in the selector limits the rounded corners to the box; a bare rule would
    // also reach the rows inside it, which are widgets too.
    m_summary->setStyleSheet(QStringLiteral("QWidget#customerSummary { border-radius: 6px; }"));
    // The rows were created with empty values and no change signal has fired yet, so the first
    // fill is done by hand. It needs the inputs and rows above to exist.
    updateSummary();
    connect(m_type, &ui::SegmentedChoice::changed, this, &CustomerForm::updateSummary);
    connect(m_status, &ui::SegmentedChoice::changed, this, &CustomerForm::updateSummary);
    connect(m_credit, &QLineEdit::textChanged, this, &CustomerForm::updateSummary);
    connect(m_opening, &QLineEdit::textChanged, this, &CustomerForm::updateSummary);
    connect(m_cancel, &QPushButton::clicked, this, &CustomerForm::cancelRequested);
    connect(m_save, &QPushButton::clicked, this, &CustomerForm::saveRequested);
}

// Parsed from the text on each call, so the summary and draft() get the same number from the same
// input.
double CustomerForm::creditLimit() const {
    return ui::_parseAmount(m_credit->text());
}

double CustomerForm::openingBalance() const {
    return ui::_parseAmount(m_opening->text());
}

void CustomerForm::updateSummary() {
    m_typeRow->setValue(m_type->value());
    m_statusRow->setValue(m_status->value());
    m_creditRow->setValue(ui::_currencyText(creditLimit()));
    const double opening = openingBalance();
    // An opening balance of 250 is labelled "Opening Balance Due" and drawn in the error color; 0
    // or a negative amount gets the plain label. Both branches set the label because the row is
    // reused, and "Due" would otherwise remain after the amount drops to 0.
    if (opening > 0) {
        m_openingRow->setLabel(QStringLiteral("Opening Balance Due"));
        m_openingRow->setValue(ui::_currencyText(opening), ColorRole::error);
    } else {
        m_openingRow->setLabel(QStringLiteral("Opening Balance"));
        m_openingRow->setValue(ui::_currencyText(opening));
    }
}

// Overwrites every input, so anything typed before is lost.
void CustomerForm::fill(const CustomerRecord& c) {
    const QDate since = ui::calendarDay(c.customerSince);
    // A record without a valid date shows today, and draft() would then return today as the
    // customer's start date.
    m_since->setDate(since.isValid() ? since : QDate::currentDate());
    m_name->setText(c.name);
    m_phone->setText(c.phone);
    m_email->setText(c.email);
    m_company->setText(c.company);
    m_source->setText(c.source);
    m_address->setText(c.address);
    m_notes->setPlainText(c.notes);
    m_credit->setText(ui::_fmt(c.creditLimit));
    m_opening->setText(ui::_fmt(c.openingBalance));
    m_type->setValue(c.customerType);
    m_status->setValue(c.status);
    // QLineEdit emits textChanged only when the text really differs, so the summary is refreshed
    // explicitly instead of relying on the setters above.
    updateSummary();
}

void CustomerForm::setSourceSuggestions(const QStringList& sources) {
    m_source->setSuggestions(sources);
}

// Returns the first problem found, name before phone, or an empty string when both are present.
// Trimming makes a name of three spaces count as missing. The other inputs are not checked.
QString CustomerForm::check() const {
    if (m_name->text().trimmed().isEmpty()) {
        return QStringLiteral("Customer name is required.");
    }
    if (m_phone->text().trimmed().isEmpty()) {
        return QStringLiteral("Phone number is required.");
    }
    return QString();
}

// Free text is trimmed the same way as in check(), so a name that passed there cannot become empty
// here. A cleared date falls back to today.
CustomerDraft CustomerForm::draft() const {
    CustomerDraft d;
    d.customerSince = ui::dayTime(m_since->date().value_or(QDate::currentDate()));
    d.customerType = m_type->value();
    d.name = m_name->text().trimmed();
    d.phone = m_phone->text().trimmed();
    d.email = m_email->text().trimmed();
    d.company = m_company->text().trimmed();
    d.source = m_source->text().trimmed();
    d.address = m_address->text().trimmed();
    d.creditLimit = creditLimit();
    d.openingBalance = openingBalance();
    d.notes = m_notes->toPlainText().trimmed();
    d.status = m_status->value();
    return d;
}

// Must be called again with false when saving ends, including after a failure, or Cancel stays
// disabled.
void CustomerForm::setSaving(bool saving) {
    m_save->setBusy(saving);
    m_cancel->setEnabled(!saving);
}
