#pragma once

// The till's state and work without its widgets: the three loads, the cart
// and its rules, the sale's customer, discount and VAT, and the checkout.
// Every answer is applied only for the till's current token, business and
// reload (the newest load wins); a checkout runs one at a time, and one that
// got no answer is sent again with the same request id while the sale is
// unchanged, so the back end never rings it twice.

#include "app/pos/ui/pages/sale/product_catalogue.hpp"
#include "app/pos/ui/pages/sale/till_rules.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/utils/bound_callback.hpp"
#include "app/shared/utils/write_identity.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace till {

/// What the sales host hands the till.
struct TillInputs {
    QString token;
    QString businessId;
    const AppClients* clients = &AppClients::instance();
    int reloadCounter = 0;
    std::function<void()> onOpenHistory;
    std::function<void()> onOpenOrders;
};

/// The figures of "Complete Sale".
struct CheckoutRequest {
    double amountPaid = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    QString paymentMethod;
};

class TillController : public QObject {
    Q_OBJECT
public:
    /// Opens the serial dialog: the product's name and the serials on offer;
    /// gives the chosen serials, or none when closed without adding.
    using SerialPicker = std::function<QCoro::Task<std::optional<QStringList>>(QString title, QStringList serials)>;

    TillController(QWidget* toastHost, QObject* parent = nullptr);

    /// New inputs: another token, business or reload counter starts the three
    /// loads again (the first call always does).
    void setInputs(const TillInputs& inputs);
    const TillInputs& inputs() const { return m_inputs; }
    bool hasSession() const { return !m_inputs.token.isEmpty() && !m_inputs.businessId.isEmpty(); }
    void setSerialPicker(SerialPicker picker) { m_pickSerials = std::move(picker); }

    // ---- loads ----
    void loadProducts(bool quiet = false);
    QCoro::Task<void> loadTemplates();
    QCoro::Task<void> loadOrdersState();
    /// Fills the saved customers for the customer dialog; `refresh` runs after each change.
    QCoro::Task<void> loadCustomers(std::function<void()> refresh);

    ProductCatalogue& catalogue() { return m_catalogue; }
    const std::vector<Product>& products() const { return m_catalogue.products(); }
    std::optional<Product> product(const QString& id) const;
    bool loadingProducts() const { return m_loadingProducts; }
    const QString& productsError() const { return m_productsError; }
    bool loadingTemplates() const { return m_loadingTemplates; }
    const QString& templatesError() const { return m_templatesError; }
    const QList<CustomTemplate>& templates() const { return m_templates; }
    const std::optional<CustomTemplate>& selectedTemplate() const { return m_selectedTemplate; }
    const QList<CustomerInfo>& customers() const { return m_customers; }
    bool loadingCustomers() const { return m_loadingCustomers; }
    const QString& customersError() const { return m_customersError; }
    bool ordersAvailable() const { return m_ordersAvailable; }
    int openOrdersCount() const { return m_openOrdersCount; }
    const std::optional<BusinessSettingsRecord>& settings() const { return m_settings; }
    const TaxSettings& taxSettings() const { return m_tax; }
    bool autoPrintReceipts() const { return m_autoPrint; }
    const QStringList& paymentMethods() const { return m_paymentMethods; }

    // ---- mode, chips and search ----
    const QString& mode() const { return m_mode; }
    const QString& visibility() const { return m_visibility; }
    bool showStandardMode() const { return m_visibility != QLatin1String("custom"); }
    bool showCustomMode() const { return m_visibility != QLatin1String("standard"); }
    void setMode(const QString& mode);
    void selectTemplate(const CustomTemplate& t);
    const QString& selectedCategory() const { return m_category; }
    void setCategory(const QString& category);
    const QString& searchText() const { return m_search; }
    void setSearchText(const QString& text);
    /// The rows of `products()` that the grid shows.
    std::vector<int> filtered() const;
    /// Enter in the search box: adds the one product the text names. Gives
    /// true when a product was taken (the box is then cleared).
    bool submitSearch(const QString& text);

    // ---- cart ----
    const QList<CartItem>& cart() const { return m_cart; }
    bool cartPanelOpen() const { return m_cartPanelOpen; }
    void setCartPanelOpen(bool open);
    /// A tap on a card or a scan: one unit, or the serial flow.
    void addToCart(const QString& productId);
    QCoro::Task<void> selectSerials(Product product);
    /// A finished custom line from the custom order form.
    void addCustomLine(const CartItem& line);
    void updateQty(const QString& productId, double step);
    void setQty(const QString& productId, double value);
    void removeLine(int index);
    void clearCart();

    const std::optional<CustomerInfo>& customer() const { return m_customer; }
    void setCustomer(const CustomerInfo& customer);
    /// Puts a newly saved customer first in the suggestions.
    void prependCustomer(const CustomerInfo& customer);
    bool customerDialogOpen() const { return m_customerDialogOpen; }
    void setCustomerDialogOpen(bool open) { m_customerDialogOpen = open; }

    // ---- totals ----
    const QString& discountType() const { return m_discountType; }
    void setDiscountType(const QString& type);
    const QString& discountText() const { return m_discountText; }
    void setDiscountText(const QString& text);
    double subtotal() const { return till::subtotal(m_cart); }
    double tax() const { return till::tax(subtotal(), m_tax); }
    double checkoutTotal() const { return till::checkoutTotal(subtotal(), tax(), m_tax); }

    // ---- checkout ----
    bool checkingOut() const { return m_checkingOut; }
    /// "Complete Sale". `onClose` closes the cart panel or sheet after a sale,
    /// unless what it closes is gone by then.
    QCoro::Task<void> checkout(CheckoutRequest request, BoundCallback<> onClose);

signals:
    /// Anything shown changed.
    void changed();
    /// The products or the filter changed.
    void productsChanged();
    void searchCleared();
    /// A sale was completed (its receipt number).
    void saleCompleted(const QString& receiptNumber);

private:
    void toast(const QString& message, ToastType type);
    void update();
    void afterCartChange();
    QCoro::Task<void> printReceipt(PosSaleRecord sale);
    bool current(quint64 generation) const { return generation == m_generation; }

    QPointer<QWidget> m_toastHost;
    TillInputs m_inputs;
    bool m_started = false;
    quint64 m_generation = 0;
    SerialPicker m_pickSerials;

    ProductCatalogue m_catalogue;
    bool m_loadingProducts = true;
    QString m_productsError;
    bool m_loadingTemplates = true;
    QString m_templatesError;
    QList<CustomTemplate> m_templates;
    std::optional<CustomTemplate> m_selectedTemplate;
    QList<CustomerInfo> m_customers;
    bool m_loadingCustomers = false;
    QString m_customersError;
    bool m_customerDialogOpen = false;
    bool m_ordersAvailable = false;
    int m_openOrdersCount = 0;
    std::optional<BusinessSettingsRecord> m_settings;
    TaxSettings m_tax;
    bool m_autoPrint = false;
    QStringList m_paymentMethods = till::paymentMethods({});

    QString m_mode = QStringLiteral("standard");
    QString m_visibility = QStringLiteral("all");
    QString m_category = kAll;
    QString m_search;
    /// The rows of earlier queries that prefix the present one, for the
    /// present category and products: typing a letter filters only the rows
    /// of the query before it, and a deleted letter finds its rows here.
    mutable QHash<QString, std::vector<int>> m_filterCache;
    mutable QString m_filterCategory;
    mutable quint64 m_filterProducts = 0;
    quint64 m_productsVersion = 0;

    QList<CartItem> m_cart;
    std::optional<CustomerInfo> m_customer;
    bool m_cartPanelOpen = false;
    QString m_discountType = QStringLiteral("%");
    QString m_discountText;

    bool m_checkingOut = false;
    /// Keeps the request id of a sale that got no answer.
    ui::WriteIdentity m_identity;
};

} // namespace till
