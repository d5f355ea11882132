/*
 * Carries a form page from reading its record to leaving after a save. The mode picks what load
 * starts, showState turns the loading and error fields into what is visible, and setSaving
 * brackets a write. A derived page creates the buttons and the content, and ends each write with
 * writeSucceeded or writeFailed.
 */
#include "app/purchasing/ui/widgets/record_form_page.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/purchasing/ui/widgets/page_states.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QVBoxLayout>

namespace purchasing_ui {

RecordFormPage::RecordFormPage(Mode mode, PageContext context, const QString& createTitle, const QString& editTitle,
                               QWidget* parent)
    : SectionPage(std::move(context), parent), m_mode(mode), m_loading(mode == Mode::edit) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The parameter `context` has been moved from and hides the method of the same name, so the
    // stored context is read through `this->`.
    m_states = new PageStates(this->context().standalone, mode == Mode::create ? createTitle : editTitle,
                              [this] { cancel(); }, this);
    column->addWidget(m_states);
}

QPushButton* RecordFormPage::saveButton() const {
    return m_save;
}

QPushButton* RecordFormPage::cancelButton() const {
    return m_cancel;
}

QString RecordFormPage::loadErrorText() const {
    return m_states->messageText();
}

void RecordFormPage::cancel() {
    ui::_cancel(context().onCancel, this);
}

void RecordFormPage::load() {
    if (m_mode == Mode::edit) {
        loadRecord();
    } else {
        loadSuggestions();
    }
}

void RecordFormPage::contextChanged(const PageContext& previous) {
    // Create mode has no stored record to read again, so another record id matters to edit mode
    // only.
    if (m_mode == Mode::edit && onlyRecordChanged(previous, context())) {
        loadRecord();
    }
}

void RecordFormPage::showState() {
    // Loading comes before the error, so an error left from an earlier read stays hidden while a
    // new read runs.
    if (m_loading) {
        m_states->showLoading();
    } else if (m_loadError) {
        m_states->showText(*m_loadError);
    } else {
        m_states->showContent();
    }
}

void RecordFormPage::setSaving(bool saving) {
    m_saving = saving;
    // Both buttons are used without a null check, so they must exist before the first write.
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setBusy(saving);
}

void RecordFormPage::writeSucceeded(const QString& done, const std::function<void()>& onSaved) {
    m_attempt.succeeded();
    showTopToast(this, done);
    setSaving(false);
    ui::_cancel(onSaved, this);
}

void RecordFormPage::writeFailed(const std::exception& error) {
    m_attempt.failed(error);
    showTopToast(this, errorText(error), ToastType::error);
    setSaving(false);
}

} // namespace purchasing_ui
