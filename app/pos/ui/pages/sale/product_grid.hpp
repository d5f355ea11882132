#pragma once

// The till's grid of product cards: a list view over the filtered rows of
// the catalogue that paints only the cards in sight and fetches only their
// pictures. Cards are at most 200 wide, 180 high and 12 apart. For
// assistive tools the grid's view is a list of its cards, each named by its
// product and pressed as a tap presses it.

#include "app/pos/ui/pages/sale/till_rules.hpp"

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

#include <vector>

class StockApiClient;

namespace till {

class ProductGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ProductGridModel(QObject* parent = nullptr);

    /// The products and the rows of them to show.
    void setRows(const std::vector<Product>* products, std::vector<int> rows);
    void setInCart(QSet<QString> ids);
    const Product& productAt(int row) const;
    bool inCart(const QString& id) const { return m_inCart.contains(id); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const std::vector<Product>* m_products = nullptr;
    std::vector<int> m_rows;
    QSet<QString> m_inCart;
};

class ProductCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProductCardDelegate(ProductGridModel* model, QObject* parent = nullptr);
    void setSource(const StockApiClient* client, QString token, QString businessId);
    /// How far the card of `row` is pressed in: 0 at rest, 1 at 95 %.
    void setPress(int row, double amount) {
        m_pressRow = row;
        m_pressAmount = amount;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// A card's price: the currency code and the amount with its cents.
    static QString priceText(double unitPrice);
    /// The bold font a card's price is drawn in within `width`: 13 px, or
    /// the largest size down to 8 px at which the whole price fits.
    static QFont priceFont(const QString& price, double width);
    /// The width of the text inside a card of `cardWidth` (its cell less the gap).
    static double contentWidth(int cardWidth) { return cardWidth - 1.0 - 20.0; }

private:
    ProductGridModel* m_model;
    const StockApiClient* m_client = nullptr;
    QString m_token;
    QString m_businessId;
    int m_pressRow = -1;
    double m_pressAmount = 0;
};

/// The grid view: rows and columns are worked out from the scroll position,
/// so only the cards in sight are painted and a new filter costs nothing
/// beyond the filter itself, whatever the number of products.
class ProductGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 200;
    static constexpr int kCardHeight = 180;
    static constexpr int kGap = 12;

    explicit ProductGrid(QWidget* parent = nullptr);
    ProductGridModel* gridModel() const { return m_model; }
    ProductGridModel* model() const { return m_model; }
    ProductCardDelegate* cardDelegate() const { return m_delegate; }
    /// The card size for the current width.
    QSize cardSize() const { return m_card; }
    /// Where the row's card is, in viewport coordinates.
    QRect visualRect(const QModelIndex& index) const;
    /// The row under a viewport point; -1 for none.
    int rowAt(const QPoint& point) const;

signals:
    void productTapped(const QString& productId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relayoutCards();
    void animatePress(int row, double to);
    ProductGridModel* m_model;
    ProductCardDelegate* m_delegate;
    QSize m_card{kMaxCardWidth, kCardHeight};
    int m_columns = 1;
    int m_cell = kMaxCardWidth + kGap;
    int m_pressed = -1;
    int m_hover = -1;
    /// The pressed card shrinks to 95 % over 100 ms and grows back on release.
    QVariantAnimation m_press;
    int m_pressRow = -1;
};

} // namespace till
