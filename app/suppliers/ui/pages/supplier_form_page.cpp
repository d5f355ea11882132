/*
 * Form for adding a supplier or editing one, with a summary that follows the input. Type and
 * status are kept in fields that the choice widgets update, while the other values are read from
 * the inputs when needed. Saving checks the input, collects a draft, gives it a request id and
 * sends a create or an update depending on the mode. In edit mode, loadRecord fetches the supplier
 * and both suggestion lists before it fills the form. Loads use a generation number so that a late
 * answer can't overwrite a newer one.
 */
#include "app/suppliers/ui/pages/supplier_form_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/ui/pages/purchase_entries.hpp"
#include "app/purchasing/ui/widgets/page_states.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace purchasing_ui;

namespace {

// Used both when a record can't be loaded and when an edit can't be saved.
const QString kChooseSupplier = QStringLiteral("Sign in, select a business, and choose a supplier.");

} // namespace

// The order matters: buildForm creates the date field and the summary rows that the next two calls
// use.
SupplierFormPage::SupplierFormPage(Mode mode, PageContext context, QWidget* parent)
    : RecordFormPage(mode, std::move(context), QStringLiteral("Add Supplier"), QStringLiteral("Edit Supplier"), parent) {
    setObjectName(mode == Mode::create ? QStringLiteral("NewSupplierPage") : QStringLiteral("EditSupplierPage"));
    buildForm();
    // The starting value for a new supplier; in edit mode applySupplier replaces it.
    m_since->setDate(QDate::currentDate());
    refreshSummary();
    showState();
}

void SupplierFormPage::buildForm() {
    auto* card = new ui::FormCard;
    m_states->setContent(card->scrollArea());
    const auto field = [](const QString& label) {
        auto* edit = new QLineEdit;
        ui::_inputDecoration(edit, label);
        return edit;
    };

    ui::FormSection* record = card->addSection(QStringLiteral("Supplier Record"));
    m_since = new ui::DateField(QStringLiteral("Supplier Since"));
    m_typeChoice = new ui::SegmentedChoice(
        QStringLiteral("Supplier Type"),
        {QStringLiteral("Local"), QStringLiteral("Import"), QStringLiteral("Service Provider")}, m_type);
    // draft and the summary read m_type, not the widget, so this handler is what carries a user's
    // choice into the saved data. The status choice works the same way.
    connect(m_typeChoice, &ui::SegmentedChoice::changed, this, [this](const QString& v) {
        m_type = v;
        refreshSummary();
    });
    record->addWidget(m_since);
    record->addWidget(m_typeChoice);
    card->addDivider();

    ui::FormSection* details = card->addSection(QStringLiteral("Supplier Details"));
    m_name = field(QStringLiteral("Supplier Business Name"));
    m_contact = field(QStringLiteral("Contact person"));
    m_category = new ui::SuggestionInput(QStringLiteral("Category"));
    m_phone = field(QStringLiteral("Phone number"));
    // Just a hint for the input method. No validator is set here, and save checks only that the
    // number isn't blank.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_email = field(QStringLiteral("Email address"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_address = field(QStringLiteral("Address / Pickup area"));
    details->addWidget(m_name);
    details->addWidget(new ui::FieldPair(m_contact, m_category));
    details->addWidget(new ui::FieldPair(m_phone, m_email));
    details->addWidget(m_address);
    card->addDivider();

    ui::FormSection* account = card->addSection(QStringLiteral("Account Settings"));
    m_statusChoice = new ui::SegmentedChoice(QStringLiteral("Supplier Status"),
                                             {QStringLiteral("Active"), QStringLiteral("Inactive"),
                                              QStringLiteral("Preferred"), QStringLiteral("Blocked")},
                                             m_status);
    connect(m_statusChoice, &ui::SegmentedChoice::changed, this, [this](const QString& v) {
        m_status = v;
        refreshSummary();
    });
    m_terms = new ui::SuggestionInput(QStringLiteral("Payment Terms"));
    // refreshSummary indexes the four summary rows, which are appended further down, so no text
    // may be set in this field before they exist.
    connect(m_terms, &QLineEdit::textChanged, this, &SupplierFormPage::refreshSummary);
    m_tax = field(QStringLiteral("Tax ID / TIN"));
    m_balance = field(QStringLiteral("Opening Payable Balance"));
    ui::ThousandsSeparatorFormatter::attach(m_balance);
    // textEdited comes only from the user's typing, not from setText. Filling the form in
    // applySupplier therefore keeps the stored balance, and with textChanged it would be lost at
    // once.
    connect(m_balance, &QLineEdit::textEdited, this, [this] {
        m_storedBalance.reset();
        refreshSummary();
    });
    account->addWidget(m_statusChoice);
    account->addWidget(new ui::FieldPair(m_terms, m_tax));
    account->addWidget(m_balance);
    card->addDivider();

    ui::FormSection* notes = card->addSection(QStringLiteral("Additional Notes"));
    m_notes = ui::notesEditor(QStringLiteral("Add supplier terms, delivery notes, or internal notes..."));
    notes->addWidget(m_notes);
    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("supplierSummary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    setFillRole(summary, ColorRole::surfaceAt70);
    summary->setStyleSheet(QStringLiteral("QWidget#supplierSummary { border-radius: 6px; }"));
    auto* rows = new QVBoxLayout(summary);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(8);
    // The labels and values stay empty until refreshSummary fills them by index. The last row, the
    // balance, is bold and set off by a divider.
    for (int i = 0; i < 4; ++i) {
        if (i == 3) {
            rows->addWidget(ui::sectionDivider());
        }
        auto* row = new ui::SummaryRow(QString(), QString(), i == 3, summary, 13);
        m_summary.append(row);
        rows->addWidget(row);
    }
    notes->addWidget(summary);
    notes->addSpacing(16);
    m_cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    connect(m_cancel, &QPushButton::clicked, this, &SupplierFormPage::cancel);
    m_save = new ui::ActionButton(m_mode == Mode::create ? QStringLiteral("Save Supplier") : QStringLiteral("Save Changes"),
                                  ui::ButtonKind::primary);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    notes->addWidget(new ui::ButtonRow(m_cancel, m_save));
}

// Gives the exact number loaded until the user edits the field, and after that the parsed text.
// With a loaded 1250.5, an untouched form sends 1250.5 itself, whatever rounding or separators the
// text shows.
double SupplierFormPage::openingBalance() const {
    return m_storedBalance ? *m_storedBalance : ui::_parseAmount(m_balance->text());
}

// Reads the current values each time and keeps nothing, so it can be called after any change. A
// balance of 250 is labelled "Opening Payable" in the error colour; zero or a negative one is
// "Opening Balance" without a colour role.
void SupplierFormPage::refreshSummary() {
    const double balance = openingBalance();
    const QString terms = m_terms->text();
    m_summary[0]->setLabel(QStringLiteral("Supplier Type"));
    m_summary[0]->setValue(m_type);
    m_summary[1]->setLabel(QStringLiteral("Status"));
    m_summary[1]->setValue(m_status);
    m_summary[2]->setLabel(QStringLiteral("Payment Terms"));
    // Blanks alone count as not set, in line with draft, which trims the terms before sending.
    m_summary[2]->setValue(terms.trimmed().isEmpty() ? QStringLiteral("Not set") : terms);
    m_summary[3]->setLabel(balance > 0 ? QStringLiteral("Opening Payable") : QStringLiteral("Opening Balance"));
    m_summary[3]->setValue(ui::_currencyText(balance), balance > 0 ? ColorRole::error : ColorRole::none);
}

// Collects the form's values with the texts trimmed. The request and device ids stay empty here:
// save sets the first, and the client completes the identity.
SupplierDraft SupplierFormPage::draft() const {
    SupplierDraft draft;
    // Besides the text, fieldDay gets the loaded date and the text first shown for it. When it
    // returns no date, the current time is used.
    draft.supplierSince = fieldDay(m_since->text(), m_storedSince, m_storedSinceText).value_or(QDateTime::currentDateTime());
    draft.supplierType = m_type;
    draft.name = m_name->text().trimmed();
    draft.contactPerson = m_contact->text().trimmed();
    draft.phone = m_phone->text().trimmed();
    draft.email = m_email->text().trimmed();
    draft.category = m_category->text().trimmed();
    draft.address = m_address->text().trimmed();
    draft.taxId = m_tax->text().trimmed();
    draft.paymentTerms = m_terms->text().trimmed();
    draft.openingBalance = openingBalance();
    draft.notes = m_notes->toPlainText().trimmed();
    draft.status = m_status;
    return draft;
}

// Checks go from the cheapest to the session, each with its own message, and nothing is sent until
// all have passed. The form's fields are read before the first await, so later typing can't alter
// the request.
QCoro::Task<void> SupplierFormPage::save() {
    // Ignores a second click while a save is still running.
    if (m_saving) {
        co_return;
    }
    // Tested in trimmed form, as that is what draft sends; a name of blanks counts as missing.
    if (m_name->text().trimmed().isEmpty()) {
        showTopToast(this, QStringLiteral("Supplier business name is required."), ToastType::error);
        co_return;
    }
    if (m_phone->text().trimmed().isEmpty()) {
        showTopToast(this, QStringLiteral("Phone number is required."), ToastType::error);
        co_return;
    }
    const PageContext ctx = context();
    const bool edit = m_mode == Mode::edit;
    // An edit needs the record id as well, which is dereferenced below without another check.
    if (!ctx.hasSession() || (edit && !ctx.recordId)) {
        showTopToast(this, edit ? kChooseSupplier : QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    setSaving(true);
    SupplierDraft body = draft();
    // The id is requested with the JSON of the draft while its request_id and device_id are still
    // empty, so that text depends on the form's values alone. Filling in an id earlier would make
    // it part of its own input.
    body.requestId = m_attempt.requestIdFor(body.toJson().toJson());
    QPointer self(this);
    try {
        if (edit) {
            co_await ctx.clients->suppliers.updateSupplier(ctx.accessToken, ctx.businessId, body, *ctx.recordId);
        } else {
            co_await ctx.clients->suppliers.createSupplier(ctx.accessToken, ctx.businessId, body);
        }
    } catch (const std::exception& error) {
        // Only the page's existence matters here. There is no generation check, because the result
        // of a save must be reported even if a load has started since.
        if (self) {
            writeFailed(error);
        }
        co_return;
    }
    if (self) {
        // onSaved comes from the context copied before the request, so it is the callback that was
        // set when the save began.
        writeSucceeded(edit ? QStringLiteral("Supplier updated successfully.") : QStringLiteral("Supplier added successfully."), ctx.onSaved);
    }
}

// Fetches the lists for the category and terms inputs. Failure or a missing session is silent, as
// the user can still type freely.
QCoro::Task<void> SupplierFormPage::loadSuggestions() {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        co_return;
    }
    const quint64 generation = beginLoad();
    QPointer self(this);
    try {
        QStringList categories = co_await ctx.clients->suppliers.listCategories(ctx.accessToken, ctx.businessId);
        QStringList terms = co_await ctx.clients->suppliers.listPaymentTerms(ctx.accessToken, ctx.businessId);
        // One check after both requests is enough, since the code between them uses only the local
        // ctx and no field of the page.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        // Reached only when both requests succeeded, so a failure of either leaves both earlier
        // lists in place.
        m_categories = std::move(categories);
        m_termSuggestions = std::move(terms);
        m_category->setSuggestions(m_categories);
        m_terms->setSuggestions(m_termSuggestions);
    } catch (const std::exception&) {
        // The form works without suggestions.
    }
}

// Loads the record and both suggestion lists as one unit. Unlike in loadSuggestions, a failed list
// is an error here and the form isn't filled.
QCoro::Task<void> SupplierFormPage::loadRecord() {
    // Begun before the checks, so that the early exit also replaces any load still under way.
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession() || !ctx.recordId) {
        m_loading = false;
        m_loadError = kChooseSupplier;
        showState();
        co_return;
    }
    m_loading = true;
    m_loadError.reset();
    showState();
    QPointer self(this);
    try {
        const SupplierRecord supplier =
            co_await ctx.clients->suppliers.getSupplier(ctx.accessToken, ctx.businessId, *ctx.recordId);
        QStringList categories = co_await ctx.clients->suppliers.listCategories(ctx.accessToken, ctx.businessId);
        QStringList terms = co_await ctx.clients->suppliers.listPaymentTerms(ctx.accessToken, ctx.businessId);
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        // The form is touched only after all three answers are in, so it never shows part of a
        // record.
        applySupplier(supplier);
        m_categories = std::move(categories);
        m_termSuggestions = std::move(terms);
        m_category->setSuggestions(m_categories);
        m_terms->setSuggestions(m_termSuggestions);
        m_loading = false;
    } catch (const std::exception& error) {
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        m_loadError = errorText(error);
    }
    // Needed after applySupplier: setting the terms can refresh the summary on its own, but that
    // happens before the new type and status are stored.
    refreshSummary();
    showState();
}

// Fills the form from a loaded record and keeps the original date and balance, so that
// openingBalance and draft can use them instead of the displayed text.
void SupplierFormPage::applySupplier(const SupplierRecord& s) {
    // m_attempt also supplies the request ids in save; it is told that the attempt is over before
    // another record fills the form.
    m_attempt.succeeded();
    m_storedSince = s.supplierSince;
    m_since->setDate(s.supplierSince ? ui::calendarDay(s.supplierSince) : QDate::currentDate());
    // Read back after setDate, so it is exactly the text the field shows. Without a stored date it
    // stays empty, which keeps today's date, filled in above, from passing as the supplier's own.
    m_storedSinceText = s.supplierSince ? m_since->text() : QString();
    m_name->setText(s.name);
    m_contact->setText(s.contactPerson);
    m_phone->setText(s.phone);
    m_email->setText(s.email);
    m_category->setText(s.category);
    m_address->setText(s.address);
    m_tax->setText(s.taxId);
    m_terms->setText(s.paymentTerms);
    m_storedBalance = s.openingBalance;
    m_balance->setText(ui::_fmt(s.openingBalance));
    m_notes->setPlainText(s.notes);
    // Both fields are set directly, as draft and the summary read them and not the choice widgets
    // updated below.
    m_type = s.supplierType;
    m_status = s.status;
    m_typeChoice->setValue(m_type);
    m_statusChoice->setValue(m_status);
}
