#pragma once

// The till's records and the rules that need no screen: products made from
// stock items with their search keys, the catalogue filter, what a scan
// matches, the cart's quantity rules, the totals and the credit rule, and
// the serial dialog's filter and scan rule.

#include "app/customers/api/customer_models.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/stock/api/stock_models.hpp"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace till {

inline const QString kAll = QStringLiteral("All");

/// A product of the till: a stock item, or the made-up product of a custom line.
struct Product {
    QString id;
    QString name;
    /// The item code, else the generated display id.
    QString displayCode;
    /// "Uncategorized" when the stock item has none.
    QString category;
    double unitPrice = 0;
    double stock = 0;
    QString imageName;
    QString imageData;
    /// "serial", "bulk" or "custom".
    QString trackingType = QStringLiteral("bulk");
    bool custom = false;
    /// Name, display code and id lower-cased once, when the product is made,
    /// so filtering does not lower-case on every keystroke.
    QString nameKey;
    QString codeKey;
    QString idKey;

    bool isSerial() const { return trackingType == QLatin1String("serial"); }
    static Product fromStockItem(const StockItem& item);
};

struct CartItem {
    Product product;
    double quantity = 1;
    QStringList serials;
};

struct CustomerInfo {
    QString id;
    QString name;
    QString phone;
    QString email;
    QString address;
    QString source;
    static CustomerInfo fromRecord(const CustomerRecord& record);
    bool operator==(const CustomerInfo&) const = default;
};

struct CustomTemplateField {
    QString label;
    /// "number", "select", "date", "image", "notes" or "text".
    QString type;
};

struct CustomTemplate {
    QString id;
    QString name;
    /// True for the stored icon "shoppingCart" (a cart sign), else a template sign.
    bool cartIcon = false;
    QList<CustomTemplateField> fields;
    /// The fields whose label is not blank; none when the record has none left.
    static CustomTemplate fromRecord(const POSTemplateRecord& record);
};

/// The active templates that keep at least one field, in their order.
QList<CustomTemplate> activeTemplates(const QList<POSTemplateRecord>& records);
/// "standard", "custom", else "all".
QString templateVisibility(const QString& setting);
/// The settings' payment methods, or the four defaults when there are none.
QStringList paymentMethods(const QStringList& fromSettings);

// ---- catalogue ---------------------------------------------------------------

/// "All" and the distinct categories that are not blank after trimming, sorted.
QStringList allCategories(const std::vector<Product>& products);
/// Whether the grid shows the product: the category (exact, or "All") and the
/// lower-cased trimmed query inside the name, display code or id.
bool passesFilter(const Product& product, const QString& category, const QString& queryKey);
/// The query key of a search text: trimmed and lower-cased.
inline QString queryKey(const QString& text) {
    return text.trimmed().toLower();
}
/// The rows of `products` that pass the filter, in their order.
std::vector<int> filterProducts(const std::vector<Product>& products, const QString& category, const QString& search);
/// What a submitted search adds: the one product whose name, display code or
/// id equals the query (any case, any category); else the one product the
/// grid shows; none when there is no such single product or the query is blank.
std::optional<int> scanMatch(const std::vector<Product>& products, const QString& category, const QString& search,
                             const QString& submitted);

// ---- cart --------------------------------------------------------------------

/// What adding one unit of a stock product did.
enum class AddOutcome { outOfStock, needsSerials, added, newLine, atStock };
/// One unit of a bulk or custom product: a new line, or one more on its line
/// up to the stock. Serial products and products without stock change nothing.
AddOutcome addOne(QList<CartItem>& cart, const Product& product);
/// One more or one less on the product's first line (serial lines are left
/// alone); capped at the stock for stock products; 0 or below removes it.
void updateQty(QList<CartItem>& cart, const QString& productId, double step);
/// Sets the quantity of the product's first line: above 0 it becomes the
/// quantity (not for a serial line; capped at a positive stock for stock
/// products); 0 or below removes the line, a serial line too.
void setQty(QList<CartItem>& cart, const QString& productId, double value);
/// The serials of every line of the product.
QStringList serialsInCart(const QList<CartItem>& cart, const QString& productId);
double totalQuantity(const QList<CartItem>& cart);
bool hasCustomLine(const QList<CartItem>& cart);

// ---- totals ------------------------------------------------------------------

struct TaxSettings {
    bool vatEnabled = false;
    double vatRate = 18;
    bool pricesIncludeTax = false;
};

double subtotal(const QList<CartItem>& cart);
/// The VAT on the undiscounted subtotal.
double tax(double subtotal, const TaxSettings& settings);
/// The subtotal, plus the tax unless the prices include it.
double checkoutTotal(double subtotal, double tax, const TaxSettings& settings);
/// The discount in money: a per cent of the subtotal or a cash amount,
/// clamped to 0 .. subtotal.
double discountAmount(double subtotal, double typed, bool percent);
/// The amount payable: (subtotal - discount) floored at 0, plus the tax
/// unless prices include it, floored at 0.
double payable(double subtotal, double discount, double tax, const TaxSettings& settings);

/// The change or the balance of a tendered amount, decided in cents
/// (halves away from zero), as the back end decides them.
struct Tender {
    bool change = true;
    /// The change due, or the balance still owed.
    double amount = 0;
};
Tender tender(double payable, double amountPaid);
/// True when the amount paid is below what is payable, in cents: a credit sale.
bool isCredit(double payable, double amountPaid);

// ---- serials -----------------------------------------------------------------

/// The entries that contain the trimmed lower-cased query, in their order.
QStringList filterTexts(const QStringList& entries, const QString& query);
/// What Enter in the serial search selects: the one serial equal to the text
/// apart from case, else the one serial the filter shows for `query`.
std::optional<QString> serialScanMatch(const QStringList& serials, const QString& query, const QString& submitted);
/// Sorted by character codes (ABC-10 before ABC-2).
QStringList sortedSerials(QStringList serials);

} // namespace till
