/*
 * Declares the page for creating a stock item, whose valuation is derived from the input fields
 * whenever it is asked for instead of being stored. Tracking mode, serials and picture are kept as
 * members beside the widgets, and draft() joins both into the data a save sends. The const
 * accessors expose that state, while the underscore methods are the actions the widgets trigger.
 */
#pragma once

// The form that creates a stock item: bulk or serial tracking, picture,
// name, brand and category with suggestions, prices, the opening quantity
// or serials, the low-stock threshold and notes, with a live valuation.

#include "app/shared/shell/section_page.hpp"
#include "app/stock/api/stock_models.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class ProductImageInput;

class NewStockPage : public SectionPage {
    Q_OBJECT
public:
    explicit NewStockPage(PageContext context, QWidget* parent = nullptr);

    QString trackingMode() const { return m_trackingMode; }
    void setTrackingMode(const QString& mode);
    const QStringList& serials() const { return m_serials; }
    bool saving() const { return m_saving; }
    const QStringList& brandSuggestions() const { return m_brandSuggestions; }
    const QStringList& categorySuggestions() const { return m_categorySuggestions; }

    // Serial count in serial mode, otherwise the clamped quantity field. The totals below all
    // multiply by it, so a mode switch changes them too.
    double _quantity() const;
    double _costPrice() const;
    double _sellingPrice() const;
    double _totalCost() const { return _costPrice() * _quantity(); }
    double _totalRetailValue() const { return _sellingPrice() * _quantity(); }
    // With cost 60, selling price 100 and quantity 2 this is 200 - 120 = 80; it is negative when
    // selling below cost.
    double _projectedProfit() const { return _totalRetailValue() - _totalCost(); }
    double _estimatedMargin() const;
    /// The draft a save would send now.
    StockItemDraft draft() const;
    QString summaryText(const QString& key) const;
    QString thresholdLine() const;

    QLineEdit* nameField() const { return m_name; }
    ui::SuggestionInput* brandField() const { return m_brand; }
    ui::SuggestionInput* categoryField() const { return m_category; }
    QLineEdit* costField() const { return m_cost; }
    QLineEdit* sellingField() const { return m_selling; }
    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* lowStockField() const { return m_lowStock; }
    QPlainTextEdit* notesField() const { return m_notes; }
    stock_ui::SerialInput* serialInput() const { return m_serialInput; }
    ProductImageInput* imageInput() const { return m_image; }
    const std::optional<QByteArray>& imageBytes() const { return m_imageBytes; }

    void _addSerial();
    void _removeSerial(const QString& serial);
    QCoro::Task<void> _pickProductImage();
    QCoro::Task<void> _saveProduct();
    void _cancel();

protected:
    void load() override;

private:
    QCoro::Task<void> _loadSuggestions();
    void _refreshTotals();

    // "Bulk" or "Serial", the captions of the switch. draft() turns them into the lower-case
    // tracking types.
    QString m_trackingMode = QStringLiteral("Bulk");
    // Kept when the mode changes to bulk, but then left out of the draft.
    QStringList m_serials;
    // Set and cleared together with m_imageFileName.
    std::optional<QByteArray> m_imageBytes;
    std::optional<QString> m_imageFileName;
    // True from the start of a write until it returns; blocks a second save.
    bool m_saving = false;
    QStringList m_brandSuggestions;
    QStringList m_categorySuggestions;
    // Handed by address to stock_ui::sendWrite() on each save, so it outlives a single attempt.
    ui::WriteIdentity m_attempt;

    // The widgets are made in the constructor and belong to the Qt parent tree, so they are not
    // deleted by hand.
    ui::SegmentedChoice* m_switch;
    ProductImageInput* m_image;
    QLineEdit* m_name;
    ui::SuggestionInput* m_brand;
    ui::SuggestionInput* m_category;
    QLineEdit* m_cost;
    QLineEdit* m_selling;
    QLineEdit* m_quantity;
    // Points to the same widget as m_quantity; used for showing and hiding.
    QWidget* m_quantityBlock;
    QLineEdit* m_lowStock;
    QLabel* m_lowStockLine;
    QPlainTextEdit* m_notes;
    stock_ui::SerialInput* m_serialInput;
    stock_ui::SummaryBox* m_summary;
    ui::ActionButton* m_saveButton;
};
