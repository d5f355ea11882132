#pragma once

// The supplier form, one build for the new-supplier page and the page that
// edits a stored supplier: since when, type, name, contact, category, phone,
// e-mail, address, status, payment terms, tax id, opening balance and notes,
// with a summary that follows the typing. The edit page reads the supplier
// first and sends untouched stored values back exactly as read.

#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/write_identity.hpp"
#include "app/suppliers/api/supplier_models.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace purchasing_ui {
class PageStates;
}

namespace ui {
class ActionButton;
class CenteredMessage;
class DateField;
class SegmentedChoice;
class SuggestionInput;
class SummaryRow;
} // namespace ui

class SupplierFormPage : public SectionPage {
    Q_OBJECT
public:
    enum class Mode { create, edit };

    SupplierFormPage(Mode mode, PageContext context, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    QString loadErrorText() const;

    ui::DateField* sinceField() const { return m_since; }
    ui::SegmentedChoice* typeChoice() const { return m_typeChoice; }
    ui::SegmentedChoice* statusChoice() const { return m_statusChoice; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* contactField() const { return m_contact; }
    ui::SuggestionInput* categoryField() const { return m_category; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* addressField() const { return m_address; }
    ui::SuggestionInput* termsField() const { return m_terms; }
    QLineEdit* taxField() const { return m_tax; }
    QLineEdit* balanceField() const { return m_balance; }
    QPlainTextEdit* notesField() const { return m_notes; }
    QPushButton* saveButton() const;
    QPushButton* cancelButton() const;
    ui::SummaryRow* summaryRow(int index) const { return m_summary.value(index); }
    QStringList categorySuggestions() const { return m_categories; }
    QStringList termSuggestions() const { return m_termSuggestions; }

    double openingBalance() const;
    SupplierDraft draft() const;
    QCoro::Task<void> save();
    void cancel();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;

private:
    void buildForm();
    void showState();
    void refreshSummary();
    QCoro::Task<void> loadSuggestions();
    QCoro::Task<void> loadSupplier();
    void applySupplier(const SupplierRecord& supplier);
    void setSaving(bool saving);

    Mode m_mode;
    bool m_loading;
    std::optional<QString> m_loadError;
    bool m_saving = false;
    QStringList m_categories;
    QStringList m_termSuggestions;
    ui::WriteIdentity m_attempt;

    QString m_type = QStringLiteral("Local");
    QString m_status = QStringLiteral("Active");
    std::optional<double> m_storedBalance;
    std::optional<QDateTime> m_storedSince;
    QString m_storedSinceText;

    purchasing_ui::PageStates* m_states = nullptr;
    ui::DateField* m_since = nullptr;
    ui::SegmentedChoice* m_typeChoice = nullptr;
    ui::SegmentedChoice* m_statusChoice = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_contact = nullptr;
    ui::SuggestionInput* m_category = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_address = nullptr;
    ui::SuggestionInput* m_terms = nullptr;
    QLineEdit* m_tax = nullptr;
    QLineEdit* m_balance = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QList<ui::SummaryRow*> m_summary;
    ui::ActionButton* m_cancel = nullptr;
    ui::ActionButton* m_save = nullptr;
};

class NewSupplierPage : public SupplierFormPage {
    Q_OBJECT
public:
    explicit NewSupplierPage(PageContext context, QWidget* parent = nullptr)
        : SupplierFormPage(Mode::create, std::move(context), parent) {}
};

class EditSupplierPage : public SupplierFormPage {
    Q_OBJECT
public:
    explicit EditSupplierPage(PageContext context, QWidget* parent = nullptr)
        : SupplierFormPage(Mode::edit, std::move(context), parent) {}
};
