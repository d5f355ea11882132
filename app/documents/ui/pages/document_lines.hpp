#pragma once

// The editable lines and payments of the document form: one row widget per
// line (`_LineItemRow` with its `_LineItemEntry`) and per payment
// (`_PaymentRow` with its `_PaymentEntry`). Values loaded from a stored
// document are sent back exactly as read while their field still shows the
// text it was filled with; only an edit replaces them.

#include "app/documents/api/documents_models.hpp"
#include "app/stock/api/stock_models.hpp"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class IconButton;

namespace ui {
class DateField;
class FilterDropdown;
class SuggestionInput;
} // namespace ui

namespace documents_ui {

/// The text put into a money field (`_moneyText`): empty for 0 or less, a
/// whole amount as plain digits, else two decimals with trailing zeros cut.
QString moneyText(double amount);
/// Keeps the leading part of a quantity text that is digits with at most one point.
QString quantityInput(const QString& text);
/// A quantity text read as a number; 0 when it does not read as one.
double readQuantity(const QString& text);

/// One line of the document form.
class LineItemRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWide = 640;

    explicit LineItemRow(QWidget* parent = nullptr);

    /// Fills the line from a stored line (`fromRecord`).
    void fill(const DocumentItemRecord& item);
    void setStockItems(const QList<StockItem>* items);
    void setRemovable(bool removable);

    double quantity() const;
    double unitPrice() const;
    /// Quantity x unit price.
    double total() const;
    std::optional<QString> stockItemId() const { return m_stockItemId; }
    /// Runs the line's checks, shows their messages and says whether all passed.
    bool check();
    DocumentItemDraft draft() const;

    ui::SuggestionInput* nameField() const { return m_name; }
    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* priceField() const { return m_price; }
    IconButton* removeButton() const { return m_remove; }
    QString totalText() const;

signals:
    void changed();
    void removeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void pickStockItem(int index);
    void nameEdited(const QString& text);
    void arrange();

    const QList<StockItem>* m_items = nullptr;
    std::optional<QString> m_stockItemId;
    ui::SuggestionInput* m_name;
    QLineEdit* m_quantity;
    QLineEdit* m_price;
    QLabel* m_total;
    IconButton* m_remove;
    QLabel* m_nameError;
    QLabel* m_quantityError;
    QLabel* m_priceError;
    QWidget* m_nameBox;
    QWidget* m_quantityBox;
    QWidget* m_priceBox;
    QGridLayout* m_grid;
    bool m_wide = true;
    bool m_arranged = false;
    // Stored values and the texts they were shown as.
    std::optional<double> m_storedQuantity;
    std::optional<double> m_storedPrice;
    QString m_quantityShown;
    QString m_priceShown;
};

/// One payment of the document form.
class PaymentRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWide = 640;
    static const QStringList kMethods;

    explicit PaymentRow(QWidget* parent = nullptr);

    void fill(const DocumentPaymentRecord& payment);
    QString method() const { return m_method; }
    QDateTime date() const { return m_date; }
    double amount() const;
    bool check();
    DocumentPaymentDraft draft() const;

    ui::FilterDropdown* methodField() const { return m_methodBox; }
    QLineEdit* referenceField() const { return m_reference; }
    QLineEdit* amountField() const { return m_amount; }
    ui::DateField* dateField() const { return m_dateField; }
    IconButton* removeButton() const { return m_remove; }

signals:
    void changed();
    void removeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QString m_method = QStringLiteral("Cash");
    QDateTime m_date = QDateTime::currentDateTime();
    ui::DateField* m_dateField;
    ui::FilterDropdown* m_methodBox;
    QLineEdit* m_reference;
    QLineEdit* m_amount;
    IconButton* m_remove;
    QLabel* m_amountError;
    QWidget* m_amountBox;
    QGridLayout* m_grid;
    bool m_wide = true;
    bool m_arranged = false;
    std::optional<double> m_storedAmount;
    QString m_amountShown;
};

} // namespace documents_ui
