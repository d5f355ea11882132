#pragma once

// The line rows and payment rows of the purchase order form. A row filled
// from a stored order keeps the stored quantity, unit cost, amount and date
// and sends them back exactly as read until the user edits that field.

#include "app/purchasing/api/purchasing_models.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/stock/api/stock_models.hpp"

#include <QHash>
#include <QWidget>

#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class IconButton;

namespace purchasing_ui {

/// The stock items offered to the lines, with their labels; built once per
/// load of the stock items and shared by every line.
class StockSuggestions {
public:
    void setItems(QList<StockItem> items);
    const QStringList& labels() const { return m_labels; }
    /// The labels as suggestion entries, in order.
    const QList<ui::SuggestionEntry>& entries() const { return m_entries; }
    /// The item offered under a label.
    const StockItem* find(const QString& label) const;
    /// Counts the loads, so a line knows whether its field offers the latest labels.
    int generation() const { return m_generation; }

    /// The labels of the items, in their order: the name, " - " and the
    /// trimmed non-empty brand and category; a label already taken gets
    /// " (<display id>)"; one still taken replaces the earlier item in place.
    static QList<std::pair<QString, int>> labelsFor(const QList<StockItem>& items);

private:
    QList<StockItem> m_items;
    QStringList m_labels;
    QList<ui::SuggestionEntry> m_entries;
    QHash<QString, int> m_index;
    int m_generation = 0;
};

/// The quantity field's filter: the leading digits, optional point and digits.
QString keepLeadingNumber(const QString& text);
/// The day a date field holds, as the form sends it: the stored date while
/// the field still shows it, else the day the text reads as.
std::optional<QDateTime> fieldDay(const QString& text, const std::optional<QDateTime>& stored, const QString& storedText);

struct LineValues {
    QString name;
    QString brand;
    QString category;
    std::optional<double> quantity;
    std::optional<double> cost;
    QString trackingType = QStringLiteral("bulk");
    QString stockItemId;
};

class PurchaseLineEditor : public QWidget {
    Q_OBJECT
public:
    PurchaseLineEditor(const StockSuggestions* stock, LineValues values = {}, QWidget* parent = nullptr);

    double quantity() const;
    double cost() const;
    double total() const { return quantity() * cost(); }
    QString itemName() const;
    const std::optional<QString>& stockItemId() const { return m_stockItemId; }
    QString trackingType() const { return m_trackingType; }
    PurchaseItemDraft draft() const;
    void setRemovable(bool removable);
    /// Refreshes the shown line total.
    void refreshTotal();
    /// Picks a suggestion as choosing it in the drop-down does.
    void pick(const QString& label);

    ui::SuggestionInput* nameField() const { return m_name; }
    QLineEdit* brandField() const { return m_brand; }
    QLineEdit* categoryField() const { return m_category; }
    QComboBox* trackingField() const { return m_tracking; }
    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* costField() const { return m_cost; }
    QLabel* totalLabel() const { return m_total; }
    IconButton* removeButton() const { return m_remove; }

signals:
    /// The quantity or the cost changed.
    void changed();
    void removeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    void showTracking();
    void unlink();
    void offerStock();

    const StockSuggestions* m_stock;
    int m_offeredGeneration = -1;
    std::optional<QString> m_stockItemId;
    QString m_trackingType;
    std::optional<double> m_storedQuantity;
    std::optional<double> m_storedCost;
    ui::SuggestionInput* m_name;
    QLineEdit* m_brand;
    QLineEdit* m_category;
    QComboBox* m_tracking;
    QLineEdit* m_quantity;
    QLineEdit* m_cost;
    QLabel* m_total;
    IconButton* m_remove;
    QGridLayout* m_grid;
    int m_arrangedWide = -1;
};

struct PaymentValues {
    std::optional<QDateTime> date;
    QString method = QStringLiteral("Cash");
    QString reference;
    std::optional<double> amount;
};

class PaymentEditor : public QWidget {
    Q_OBJECT
public:
    explicit PaymentEditor(PaymentValues values = {}, QWidget* parent = nullptr);

    double amount() const;
    QString method() const { return m_method; }
    PurchasePaymentDraft draft() const;
    /// Sets the date as the calendar dialog does.
    void setDate(QDate day);

    ui::DateField* dateField() const { return m_date; }
    QComboBox* methodField() const { return m_methodBox; }
    QLineEdit* referenceField() const { return m_reference; }
    QLineEdit* amountField() const { return m_amount; }
    IconButton* removeButton() const { return m_remove; }

signals:
    void changed();
    void removeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    std::optional<QDateTime> m_storedDate;
    QString m_storedDateText;
    QString m_method;
    std::optional<double> m_storedAmount;
    ui::DateField* m_date;
    QComboBox* m_methodBox;
    QLineEdit* m_reference;
    QLineEdit* m_amount;
    IconButton* m_remove;
    QGridLayout* m_grid;
    int m_arrangedWide = -1;
};

} // namespace purchasing_ui
