#pragma once

// The purchase order form, one build for the new-order page and the page
// that edits a stored order: the supplier with suggestions, the reference,
// the expected date, the order and payment status, the lines (picked from
// stock or typed), the payments, the delivery cost and notes, with totals
// that follow the typing. The edit page reads the order first and sends
// untouched stored values back exactly as read.

#include "app/purchasing/api/purchasing_models.hpp"
#include "app/purchasing/ui/pages/purchase_entries.hpp"
#include "app/purchasing/ui/widgets/record_form_page.hpp"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ui {
class ActionButton;
class CenteredMessage;
class DateField;
class SegmentedChoice;
class SuggestionInput;
class SummaryRow;
} // namespace ui

class PurchaseFormPage : public purchasing_ui::RecordFormPage {
    Q_OBJECT
public:
    PurchaseFormPage(Mode mode, PageContext context, QWidget* parent = nullptr);

    // The form's parts (tests, benchmarks).
    ui::SuggestionInput* supplierField() const { return m_supplier; }
    QLineEdit* referenceField() const { return m_reference; }
    ui::DateField* expectedDateField() const { return m_expectedDate; }
    ui::SegmentedChoice* statusChoice() const { return m_statusChoice; }
    ui::SegmentedChoice* paymentStatusChoice() const { return m_paymentChoice; }
    QLineEdit* deliveryField() const { return m_delivery; }
    QPlainTextEdit* notesField() const { return m_notes; }
    const QList<purchasing_ui::PurchaseLineEditor*>& lines() const { return m_lines; }
    const QList<purchasing_ui::PaymentEditor*>& payments() const { return m_payments; }
    QPushButton* addItemButton() const { return m_addItem; }
    QPushButton* addPaymentButton() const { return m_addPayment; }
    QLabel* noPaymentsNotice() const { return m_noPayments; }
    ui::SummaryRow* summaryRow(const QString& label) const;
    QStringList supplierSuggestions() const { return m_supplierSuggestions; }
    const purchasing_ui::StockSuggestions& stockSuggestions() const { return m_stock; }

    double subtotal() const;
    double deliveryFee() const;
    double amountPaid() const;
    double totalUnits() const;
    /// The order as it would be sent now (ids empty).
    PurchaseDraft draft() const;

    void addItem();
    void removeItem(purchasing_ui::PurchaseLineEditor* line);
    void addPayment();
    void removePayment(purchasing_ui::PaymentEditor* payment);
    QCoro::Task<void> save();
    void refreshTotals();

protected:
    QCoro::Task<void> loadRecord() override;
    QCoro::Task<void> loadSuggestions() override;

private:
    void buildForm();
    purchasing_ui::PurchaseLineEditor* appendLine(purchasing_ui::LineValues values);
    purchasing_ui::PaymentEditor* appendPayment(purchasing_ui::PaymentValues values);
    void clearEntries();
    void applyPurchase(const PurchaseOrderRecord& order);
    void setSuggestions(QStringList suppliers, QList<StockItem> items);

    QStringList m_supplierSuggestions;
    purchasing_ui::StockSuggestions m_stock;

    QString m_status = QStringLiteral("Draft");
    QString m_paymentStatus = QStringLiteral("Unpaid");
    std::optional<double> m_storedDelivery;
    std::optional<QDateTime> m_storedExpected;
    QString m_storedExpectedText;

    ui::SuggestionInput* m_supplier = nullptr;
    QLineEdit* m_reference = nullptr;
    ui::DateField* m_expectedDate = nullptr;
    ui::SegmentedChoice* m_statusChoice = nullptr;
    ui::SegmentedChoice* m_paymentChoice = nullptr;
    QVBoxLayout* m_lineBox = nullptr;
    QVBoxLayout* m_paymentBox = nullptr;
    QList<purchasing_ui::PurchaseLineEditor*> m_lines;
    QList<purchasing_ui::PaymentEditor*> m_payments;
    QPushButton* m_addItem = nullptr;
    QPushButton* m_addPayment = nullptr;
    QLabel* m_noPayments = nullptr;
    QLineEdit* m_delivery = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QList<ui::SummaryRow*> m_summary;
};

class NewPurchasePage : public PurchaseFormPage {
    Q_OBJECT
public:
    explicit NewPurchasePage(PageContext context, QWidget* parent = nullptr)
        : PurchaseFormPage(Mode::create, std::move(context), parent) {}
};

class EditPurchasePage : public PurchaseFormPage {
    Q_OBJECT
public:
    explicit EditPurchasePage(PageContext context, QWidget* parent = nullptr)
        : PurchaseFormPage(Mode::edit, std::move(context), parent) {}
};
