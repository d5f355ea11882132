#pragma once

// The one editor of quotations and invoices (`DocumentForm`): type and
// status, customer (linked when picked from the suggestions), dates, lines
// (linked to stock items when picked), payments, discount, tax, the
// prices-include-VAT switch and notes, with live totals. It checks its
// fields when the submit button is pressed and hands the host one draft;
// saving belongs to the host page.

#include "app/customers/api/customer_models.hpp"
#include "app/documents/api/documents_models.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/stock/api/stock_models.hpp"

#include <QCoro/QCoroTask>

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class ActionButton;
class BoxToggle;
class DateField;
class SegmentedChoice;
class SuggestionInput;
class SummaryRow;
} // namespace ui

namespace documents_ui {

class LineItemRow;
class PaymentRow;

struct DocumentFormArgs {
    QString title;
    QString submitLabel;
    /// Token, business and clients for the suggestion lists.
    PageContext context;
    std::optional<DocumentRecord> initialDocument;
    /// A fixed type: no type choice is shown and the draft carries it unchanged.
    std::optional<QString> documentType;
};

class DocumentForm : public QWidget {
    Q_OBJECT
public:
    static const QStringList kStatuses;

    explicit DocumentForm(DocumentFormArgs args, QWidget* parent = nullptr);

    /// The host is saving: both buttons off, a spinner in the submit button.
    void setSaving(bool saving);
    /// New token or business: the suggestions are loaded again.
    void setContext(const PageContext& context);
    /// Loads the customer and stock suggestions (newest load only); never fails.
    QCoro::Task<void> loadSuggestions();

    /// Runs every check, shows the messages, and on success emits `submitted`.
    void submit();

    // Totals from the current texts.
    double subtotal() const;
    double discount() const;
    double tax() const;
    double total() const;
    double paid() const;
    double balance() const;

    QString documentType() const { return m_documentType; }
    QString status() const { return m_status; }
    QString customerId() const { return m_customerId; }
    std::optional<QDate> issueDate() const;
    std::optional<QDate> dueDate() const;

    void addItem();
    void addPayment();
    QList<LineItemRow*> lines() const { return m_lines; }
    QList<PaymentRow*> payments() const { return m_payments; }

    ui::SegmentedChoice* typeChoice() const { return m_typeChoice; }
    ui::SegmentedChoice* statusChoice() const { return m_statusChoice; }
    ui::SuggestionInput* customerField() const { return m_customer; }
    QLineEdit* phoneField() const { return m_phone; }
    ui::DateField* issueField() const { return m_issue; }
    ui::DateField* dueField() const { return m_due; }
    QLineEdit* discountField() const { return m_discount; }
    QLineEdit* taxField() const { return m_tax; }
    ui::BoxToggle* taxToggle() const { return m_toggle; }
    QPlainTextEdit* notesField() const { return m_notes; }
    ui::SummaryRow* summaryRow(const QString& label) const;
    ui::ActionButton* submitButton() const { return m_submit; }
    ui::ActionButton* cancelButton() const { return m_cancel; }
    QLabel* paymentsNote() const { return m_noPayments; }
    const QList<CustomerRecord>& customers() const { return m_customers; }
    const QList<StockItem>& stockItems() const { return m_stockItems; }

signals:
    void submitted(const DocumentDraft& draft);
    void cancelled();
    void suggestionsLoaded();

private:
    void buildTotals(QVBoxLayout* column);
    void pickCustomer(int index);
    void customerEdited(const QString& text);
    LineItemRow* appendLine();
    PaymentRow* appendPayment();
    void removeLine(LineItemRow* row);
    void removePayment(PaymentRow* row);
    void refresh();
    void refreshCustomerEntries();

    DocumentFormArgs m_args;
    quint64 m_loadGeneration = 0;
    QString m_documentType = QStringLiteral("quotation");
    QString m_status = QStringLiteral("Draft");
    QString m_customerId;
    QList<CustomerRecord> m_customers;
    QList<StockItem> m_stockItems;

    ui::SegmentedChoice* m_typeChoice = nullptr;
    ui::SegmentedChoice* m_statusChoice;
    ui::SuggestionInput* m_customer;
    QLabel* m_customerError;
    QLineEdit* m_phone;
    ui::DateField* m_issue;
    ui::DateField* m_due;
    QVBoxLayout* m_linesColumn;
    QList<LineItemRow*> m_lines;
    QVBoxLayout* m_paymentsColumn;
    QLabel* m_noPayments;
    QList<PaymentRow*> m_payments;
    QLineEdit* m_discount;
    QLineEdit* m_tax;
    ui::BoxToggle* m_toggle;
    QPlainTextEdit* m_notes;
    QList<ui::SummaryRow*> m_summary;
    ui::ActionButton* m_cancel;
    ui::ActionButton* m_submit;
    // Stored values and the texts they were shown as (sent back unchanged).
    std::optional<double> m_storedDiscount;
    std::optional<double> m_storedTax;
    QString m_discountShown;
    QString m_taxShown;
    std::optional<QDateTime> m_issueDate;
    std::optional<QDateTime> m_dueDate;
};

} // namespace documents_ui
