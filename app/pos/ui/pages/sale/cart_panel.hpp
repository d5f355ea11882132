#pragma once

// The till's cart panel: its header (close, "Current Order", the quantity,
// clear-all and the customer control), one tile per cart line or the
// empty-cart view, and the totals and checkout block. The desktop side panel
// and the mobile cart sheet each hold one; both follow the till's state.

#include "app/pos/ui/pages/sale/till_controller.hpp"

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QGridLayout;
class QLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;
class IconButton;
class Spinner;

namespace till {

/// One cart line: picture, name and quantity controls; under the name the
/// amount (whole) and the serials. A name longer than the room beside the
/// controls takes a row of its own above them, the tile's whole width, and
/// is shortened only when that row is full too.
class CartLineTile : public QFrame {
    Q_OBJECT
public:
    CartLineTile(const CartItem& line, QWidget* parent = nullptr);
    /// The line changed: the quantity text follows it unless being typed.
    void setLine(const CartItem& line);
    const CartItem& line() const { return m_line; }
    QLineEdit* quantityField() const { return m_qty; }
    QAbstractButton* plusButton() const { return m_plus; }
    QAbstractButton* minusButton() const { return m_minus; }
    QAbstractButton* removeButton() const { return m_remove; }
    /// The currency code and the line amount, never cut.
    QLabel* amountLabel() const { return m_amount; }
    /// Whether the name has a row of its own.
    bool nameOnItsOwnRow() const { return m_nameOwnRow; }

signals:
    void increase();
    void decrease();
    void setQuantity(double value);
    void remove();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();
    /// Puts the name beside the controls, or on its own row when it needs more.
    void placeParts();
    CartItem m_line;
    QGridLayout* m_grid = nullptr;
    QLayout* m_controls = nullptr;
    QWidget* m_image = nullptr;
    bool m_nameOwnRow = false;
    bool m_placed = false;
    int m_mode = 0;
    QLabel* m_name = nullptr;
    QLabel* m_amount = nullptr;
    QLabel* m_serials = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_qty = nullptr;
    QAbstractButton* m_plus = nullptr;
    QAbstractButton* m_minus = nullptr;
    QAbstractButton* m_remove = nullptr;
};

/// The totals, discount, payment method, amount paid and "Complete Sale".
class CartTotals : public QWidget {
    Q_OBJECT
public:
    CartTotals(TillController* till, BoundCallback<> onClose, QWidget* parent = nullptr);
    void refresh();

    double discount() const;
    double total() const;
    const QString& selectedMethod() const { return m_method; }
    void selectMethod(const QString& method);
    QLineEdit* amountPaidField() const { return m_paid; }
    QLineEdit* discountField() const { return m_discount; }
    QPushButton* completeButton() const { return m_complete; }
    /// "Complete Sale" or Enter in the amount paid.
    void submitCheckout();

private:
    QStringList availableMethods() const;
    void syncPaymentMethod();
    void rebuildMethods();

    TillController* m_till;
    BoundCallback<> m_onClose;
    QString m_method = QStringLiteral("Cash");
    QStringList m_shownMethods;
    QLabel* m_subtotal = nullptr;
    QWidget* m_vatRow = nullptr;
    QLabel* m_vatLabel = nullptr;
    QLabel* m_vatValue = nullptr;
    QPushButton* m_percent = nullptr;
    QPushButton* m_cash = nullptr;
    QLineEdit* m_discount = nullptr;
    QWidget* m_appliedRow = nullptr;
    QLabel* m_applied = nullptr;
    QLabel* m_total = nullptr;
    QHBoxLayout* m_methods = nullptr;
    QLineEdit* m_paid = nullptr;
    QWidget* m_tenderRow = nullptr;
    QLabel* m_tenderLabel = nullptr;
    QLabel* m_tenderValue = nullptr;
    QPushButton* m_complete = nullptr;
    Spinner* m_spinner = nullptr;
};

class CartPanel : public QFrame {
    Q_OBJECT
public:
    /// `onClose` closes the side panel or the sheet (bound to whoever owns
    /// them: it may run after a sale's answer); `openCustomer` opens the
    /// customer dialog.
    CartPanel(TillController* till, BoundCallback<> onClose, std::function<void()> openCustomer,
              QWidget* parent = nullptr);
    void refresh();
    /// The panel of the cart sheet: drawn without a ground of its own.
    void lieOnSheet();
    QList<CartLineTile*> tiles() const { return m_tiles; }
    CartTotals* totals() const { return m_totals; }
    QAbstractButton* customerButton() const { return m_customerButton; }
    QAbstractButton* clearButton() const { return m_clear; }

private:
    void afterLineAction();

    TillController* m_till;
    BoundCallback<> m_onClose;
    std::function<void()> m_openCustomer;
    QLabel* m_count = nullptr;
    QAbstractButton* m_clear = nullptr;
    QAbstractButton* m_customerButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_linesHost = nullptr;
    QVBoxLayout* m_lines = nullptr;
    QWidget* m_empty = nullptr;
    QList<CartLineTile*> m_tiles;
    QPointer<CartTotals> m_totals;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace till
