#pragma once

// The form that the new and edit customer pages share: four sections
// (customer record, details, account settings, notes) on one card, a live
// summary panel and the Cancel and save buttons. It reads and fills a
// customer and builds the draft; the pages own loading and saving.

#include "app/customers/api/customer_models.hpp"

#include <QDate>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace ui {
class ActionButton;
class DateField;
class SegmentedChoice;
class SuggestionInput;
class SummaryRow;
} // namespace ui

class CustomerForm : public QWidget {
    Q_OBJECT
public:
    static const QStringList kTypes;
    static const QStringList kStatuses;

    CustomerForm(const QString& saveLabel, QWidget* parent = nullptr);

    /// Puts a loaded customer into every field (what was typed is replaced);
    /// a customer without a since date shows today.
    void fill(const CustomerRecord& customer);
    void setSourceSuggestions(const QStringList& sources);
    /// The first check that fails ("Customer name is required.", "Phone
    /// number is required."), or an empty text.
    QString check() const;
    /// The whole form as a draft, texts trimmed, an unreadable date as today,
    /// unreadable amounts as 0; request and device ids empty.
    CustomerDraft draft() const;
    void setSaving(bool saving);

    double creditLimit() const;
    double openingBalance() const;

    // Fields, for tests and screenshots.
    ui::DateField* sinceField() const { return m_since; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* companyField() const { return m_company; }
    ui::SuggestionInput* sourceField() const { return m_source; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* creditField() const { return m_credit; }
    QLineEdit* openingField() const { return m_opening; }
    QPlainTextEdit* notesField() const { return m_notes; }
    ui::SegmentedChoice* typeChoice() const { return m_type; }
    ui::SegmentedChoice* statusChoice() const { return m_status; }
    ui::SummaryRow* openingRow() const { return m_openingRow; }
    ui::SummaryRow* creditRow() const { return m_creditRow; }
    ui::ActionButton* saveButton() const { return m_save; }
    ui::ActionButton* cancelButton() const { return m_cancel; }

signals:
    void saveRequested();
    void cancelRequested();

private:
    void updateSummary();

    ui::DateField* m_since;
    ui::SegmentedChoice* m_type;
    QLineEdit* m_name;
    QLineEdit* m_phone;
    QLineEdit* m_email;
    QLineEdit* m_company;
    ui::SuggestionInput* m_source;
    QLineEdit* m_address;
    ui::SegmentedChoice* m_status;
    QLineEdit* m_credit;
    QLineEdit* m_opening;
    QPlainTextEdit* m_notes;
    QWidget* m_summary;
    ui::SummaryRow* m_typeRow;
    ui::SummaryRow* m_statusRow;
    ui::SummaryRow* m_creditRow;
    ui::SummaryRow* m_openingRow;
    ui::ActionButton* m_cancel;
    ui::ActionButton* m_save;
};
