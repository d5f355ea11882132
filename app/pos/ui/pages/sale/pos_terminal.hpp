#pragma once

// The till: the product panel (top row, category chips, the product grid or
// the custom order form) and the cart panel, side by side from 768 pixels of
// width, else the panel alone with a cart bar and a cart sheet.

#include "app/pos/ui/pages/sale/till_controller.hpp"

#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;
class QScrollArea;
class Spinner;

namespace till {

class CartPanel;
class CustomOrderForm;
class ProductGrid;

class PosTerminal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesktopWidth = 768;
    static constexpr int kCartWidth = 340;

    /// A till with a controller of its own, started with `inputs`.
    explicit PosTerminal(const TillInputs& inputs, QWidget* parent = nullptr);
    /// The widgets of a till whose state `controller` keeps (the sales page
    /// holds it). The widgets restyle themselves when the theme changes.
    explicit PosTerminal(TillController* controller, QWidget* parent = nullptr);
    ~PosTerminal() override;

    void setInputs(const TillInputs& inputs);
    TillController* controller() const { return m_till; }

    bool desktopLayout() const { return m_desktop; }
    /// The scan button: standard mode, the search focused with its text selected.
    void focusProductScanner();
    /// Runs the cart panel's slide to its end at once.
    void finishAnimations();
    void showCartSheet();
    void closeCartSheet();
    bool cartSheetOpen() const { return m_sheet != nullptr; }

    // Parts for tests.
    QLineEdit* searchField() const;
    ProductGrid* grid() const { return m_grid; }
    CartPanel* cartPanel() const { return m_cartPanel; }
    CartPanel* sheetPanel() const;
    QWidget* cartSlot() const { return m_cartSlot; }
    QPushButton* cartButton() const { return m_cartButton; }
    QWidget* cartBar() const { return m_cartBar; }
    QPushButton* customButton() const { return m_customButton; }
    /// Turns behind the "Custom" label while the templates load.
    Spinner* customSpinner() const { return m_customSpinner; }
    QPushButton* standardButton() const { return m_standardButton; }
    QPushButton* ordersButton() const { return m_ordersButton; }
    QWidget* chips() const { return m_chipsScroll; }
    QStackedWidget* body() const { return m_body; }
    CustomOrderForm* customForm() const { return m_customForm; }
    /// The chip of a category (tests tap it).
    QPushButton* chip(const QString& category) const;
    /// The text of the body in view ("No products found.", an error, ...).
    QString bodyMessage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* buildWideTopRow();
    QWidget* buildCompactTopRow();
    QWidget* buildMessageView(QLabel*& message, QPushButton*& action, const QString& actionText);
    void buildTemplateEmpty();
    void refresh();
    void refreshProducts();
    void refreshChips();
    void refreshCartSlot();
    void openTemplateMenu(QPushButton* anchor);
    void applyLayout();
    void openCustomerDialog();

    TillController* m_till;
    bool m_desktop = true;

    // Top rows.
    QWidget* m_wideRow = nullptr;
    QWidget* m_compactRow = nullptr;
    QLineEdit* m_search = nullptr;
    QLineEdit* m_compactSearch = nullptr;
    QPushButton* m_standardButton = nullptr;
    QPushButton* m_customButton = nullptr;
    Spinner* m_customSpinner = nullptr;
    QPushButton* m_ordersButton = nullptr;
    QLabel* m_ordersPill = nullptr;
    QPushButton* m_historyButton = nullptr;
    QPushButton* m_cartButton = nullptr;
    QPushButton* m_compactStandard = nullptr;
    QPushButton* m_compactCustom = nullptr;
    QPushButton* m_compactOrders = nullptr;
    QLabel* m_compactOrdersPill = nullptr;
    QObject* m_compactPillPin = nullptr;
    QPushButton* m_compactHistory = nullptr;

    // Chips and body.
    QScrollArea* m_chipsScroll = nullptr;
    QWidget* m_chipsHost = nullptr;
    QHBoxLayout* m_chipsLayout = nullptr;
    QStringList m_chipNames;
    QStackedWidget* m_body = nullptr;
    QWidget* m_spinnerPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_retry = nullptr;
    ProductGrid* m_grid = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_templateEmpty = nullptr;
    CustomOrderForm* m_customForm = nullptr;
    bool m_retryTemplates = false;

    // Cart.
    QWidget* m_cartSlot = nullptr;
    CartPanel* m_cartPanel = nullptr;
    QVariantAnimation m_slide;
    int m_slotWidth = 0;
    QPushButton* m_cartBarButton = nullptr;
    QWidget* m_cartBar = nullptr;
    QLabel* m_barBadge = nullptr;
    QLabel* m_barTotal = nullptr;
    QPointer<QWidget> m_sheet;
    QPointer<CartPanel> m_sheetPanel;
};

} // namespace till
