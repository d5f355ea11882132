#pragma once

// Booking incoming stock for one item (`RestockStockPage`) and correcting a
// booked restock (`EditRestockStockPage`): the quantity in bulk or as
// serials, new prices, notes, and a live summary of cost, retail value,
// margin and profit. The two pages differ in texts, the summary's money
// form and what they load and send; the rest is one form.

#include "app/shared/shell/section_page.hpp"
#include "app/stock/api/stock_models.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

class RestockStockPage : public SectionPage {
    Q_OBJECT
public:
    explicit RestockStockPage(PageContext context, QWidget* parent = nullptr);

    /// The correction of a booked restock (the context names its movement).
    bool editsRecord() const { return context().kind == PageKind::EditRestockStockPage; }

    // State and derived values, read by tests.
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    std::optional<QString> loadError() const { return m_loadError; }
    QString entryType() const { return m_entryType; }
    void setEntryType(const QString& type);
    const QStringList& serials() const { return m_serials; }
    double _quantity() const;
    double _costPrice() const;
    double _sellingPrice() const;
    double _restockCost() const { return _costPrice() * _quantity(); }
    double _addedRetailValue() const { return _sellingPrice() * _quantity(); }
    double _projectedProfit() const { return _addedRetailValue() - _restockCost(); }
    double _estimatedMargin() const;
    /// The draft a save would send now.
    StockRestockDraft draft() const;
    /// The summary's shown texts, keyed "cost", "retail", "margin", "profit".
    QString summaryText(const QString& key) const;

    QLineEdit* costField() const { return m_cost; }
    QLineEdit* sellingField() const { return m_selling; }
    QLineEdit* quantityField() const { return m_quantity; }
    QPlainTextEdit* notesField() const { return m_notes; }
    stock_ui::SerialInput* serialInput() const { return m_serialInput; }

    void _addSerial();
    void _removeSerial(const QString& serial);
    QCoro::Task<void> _save();
    void _cancel();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;

private:
    QCoro::Task<void> _loadItem();
    void showView();
    QWidget* buildForm();
    void _refreshTotals();
    void syncIncoming();
    QString moneyText(double value) const;

    QString m_entryType = QStringLiteral("Bulk");
    QStringList m_serials;
    std::optional<StockItem> m_item;
    std::optional<StockMovement> m_movement;
    bool m_loading = true;
    bool m_saving = false;
    std::optional<QString> m_loadError;
    ui::WriteIdentity m_attempt;

    // The texts outlive the form view, as the page's controllers do.
    QString m_costText = QStringLiteral("0");
    QString m_sellingText = QStringLiteral("0");
    QString m_quantityText;
    QString m_notesText;

    QVBoxLayout* m_layout;
    QWidget* m_view = nullptr;
    QLineEdit* m_cost = nullptr;
    QLineEdit* m_selling = nullptr;
    QLineEdit* m_quantity = nullptr;
    QWidget* m_quantityBlock = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    stock_ui::SerialInput* m_serialInput = nullptr;
    ui::SegmentedChoice* m_switch = nullptr;
    stock_ui::SummaryBox* m_summary = nullptr;
    ui::ActionButton* m_saveButton = nullptr;
};

/// The correction page under its own name.
class EditRestockStockPage : public RestockStockPage {
    Q_OBJECT
public:
    using RestockStockPage::RestockStockPage;
};
