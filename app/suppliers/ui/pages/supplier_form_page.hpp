/*
 * One form widget carries all the fields, and two thin subclasses at the end choose between
 * creating and editing by passing a Mode to the constructor. Loading comes through two overrides
 * of the base page's coroutines, one for the record and one for the suggestion lists. Entered
 * values sit in the field widgets, while values read from a stored supplier are kept apart in the
 * m_stored members, so that a save can tell an untouched field from a changed one.
 */
#pragma once

// The supplier form, one build for the new-supplier page and the page that
// edits a stored supplier: since when, type, name, contact, category, phone,
// e-mail, address, status, payment terms, tax id, opening balance and notes,
// with a summary that follows the typing. The edit page reads the supplier
// first and sends untouched stored values back exactly as read.

#include "app/purchasing/ui/widgets/record_form_page.hpp"
#include "app/suppliers/api/supplier_models.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace ui {
class ActionButton;
class CenteredMessage;
class DateField;
class SegmentedChoice;
class SuggestionInput;
class SummaryRow;
} // namespace ui

class SupplierFormPage : public purchasing_ui::RecordFormPage {
    Q_OBJECT
public:
    SupplierFormPage(Mode mode, PageContext context, QWidget* parent = nullptr);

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
    // QList::value() gives a null pointer for an index outside the list, so callers must pass an
    // index that exists or check the result. The tests read the status at 1, the payment terms at
    // 2 and the opening balance at 3, so the order of m_summary matters.
    ui::SummaryRow* summaryRow(int index) const { return m_summary.value(index); }
    QStringList categorySuggestions() const { return m_categories; }
    QStringList termSuggestions() const { return m_termSuggestions; }

    double openingBalance() const;
    SupplierDraft draft() const;
    QCoro::Task<void> save();

protected:
    QCoro::Task<void> loadRecord() override;
    QCoro::Task<void> loadSuggestions() override;

private:
    void buildForm();
    void refreshSummary();
    void applySupplier(const SupplierRecord& supplier);

    QStringList m_categories;
    QStringList m_termSuggestions;

    QString m_type = QStringLiteral("Local");
    QString m_status = QStringLiteral("Active");
    // Empty means that no stored balance is held, which a plain double could not tell from a
    // stored balance of 0.
    std::optional<double> m_storedBalance;
    std::optional<QDateTime> m_storedSince;
    QString m_storedSinceText;

    // The fields start as null pointers and the getters hand them out unchecked, so they are
    // usable only once the form is built.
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
