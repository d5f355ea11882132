#pragma once

// The manual transaction form, in its two pages: `NewTransactionPage` records
// one, `EditTransactionPage` loads one by id and saves changes to it. Type,
// date, status, category, counterparty, account and reference, the amount
// (typed positive), description and notes, with a live summary of what will
// be recorded.

#include "app/finance/api/finance_models.hpp"
#include "app/shared/widgets/record_pages.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace ui {
class ActionButton;
class DateField;
class SegmentedChoice;
class SummaryRow;
} // namespace ui

class TransactionFormPage : public RecordPage {
    Q_OBJECT
public:
    // The form's state, read and driven by tests.
    QString type() const;
    QString status() const;
    QString account() const;
    ui::DateField* dateField() const { return m_date; }
    QLineEdit* categoryField() const { return m_category; }
    QLineEdit* counterpartyField() const { return m_counterparty; }
    QLineEdit* referenceField() const { return m_reference; }
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* descriptionField() const { return m_description; }
    QPlainTextEdit* notesField() const { return m_notes; }
    ui::SegmentedChoice* typeChoice() const { return m_type; }
    ui::SegmentedChoice* statusChoice() const { return m_status; }
    QComboBox* accountBox() const { return m_account; }
    ui::ActionButton* saveButton() const { return m_save; }
    bool saving() const { return m_saving; }
    bool loading() const { return m_loading; }
    /// The summary's headline ("Recorded Inflow" or "Recorded Outflow") and value.
    QString summaryHeadline() const;
    QString summaryValue() const;

    /// `_amount`: the amount text read without its commas; 0 when unreadable.
    double amountValue() const;
    QCoro::Task<void> save();
    void cancel();

protected:
    TransactionFormPage(PageContext context, bool edit, QWidget* parent);
    void load() override;
    void reload() override { load(); }
    void goBack() override { cancel(); }

private:
    QWidget* buildForm();
    QCoro::Task<void> loadTransaction();
    void apply(const FinanceTransaction& record);
    FinanceTransactionDraft draft() const;
    void refreshSummary();

    bool m_edit;
    bool m_loading;
    bool m_saving = false;
    ui::WriteIdentity m_identity;
    /// The record as loaded (edit page): untouched fields send it back as read.
    std::optional<FinanceTransaction> m_loaded;
    QString m_loadedAmountText;

    ui::SegmentedChoice* m_type;
    ui::SegmentedChoice* m_status;
    ui::DateField* m_date;
    QLineEdit* m_category;
    QLineEdit* m_counterparty;
    QComboBox* m_account;
    QLineEdit* m_reference;
    QLineEdit* m_amount;
    QLineEdit* m_description;
    QPlainTextEdit* m_notes;
    ui::SummaryRow* m_summaryType;
    ui::SummaryRow* m_summaryAccount;
    ui::SummaryRow* m_summaryStatus;
    ui::SummaryRow* m_summaryTotal;
    ui::ActionButton* m_save;
};

class NewTransactionPage : public TransactionFormPage {
    Q_OBJECT
public:
    explicit NewTransactionPage(PageContext context, QWidget* parent = nullptr);
};

class EditTransactionPage : public TransactionFormPage {
    Q_OBJECT
public:
    /// The transaction's id is the context's record id.
    explicit EditTransactionPage(PageContext context, QWidget* parent = nullptr);
};
