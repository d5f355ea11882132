/*
 * Turns stock, customer and template records into the till's own values, then filters products,
 * edits cart lines and works out money and serial matches from them. The functions hold no
 * changing state: the cart edits work in place on the list the caller passes, and the rest return
 * new values. Searches compare the lower-cased keys stored in each product with the typed text
 * after queryKey. Money runs from subtotal through tax and discountAmount to payable in plain
 * doubles, and only tender and the credit rule turn to cents.
 */
#include "app/pos/ui/pages/sale/till_rules.hpp"

#include "lib/core/amounts/amounts.hpp"

#include <algorithm>
#include <set>

namespace till {

namespace amounts = veltmark::amounts;

Product Product::fromStockItem(const StockItem& item) {
    Product p;
    p.id = item.id;
    p.name = item.name;
    p.displayCode = item.displayId();
    p.category = item.category.isEmpty() ? QStringLiteral("Uncategorized") : item.category;
    p.unitPrice = item.sellingPrice;
    p.stock = item.quantity;
    p.imageName = item.imageName;
    p.imageData = item.imageData;
    p.trackingType = item.trackingType;
    // The keys are copies, so a later change to the name, code or id must refresh them too. A
    // product built without them matches only an empty query.
    p.nameKey = p.name.toLower();
    p.codeKey = p.displayCode.toLower();
    p.idKey = p.id.toLower();
    return p;
}

CustomerInfo CustomerInfo::fromRecord(const CustomerRecord& record) {
    return {record.id, record.name, record.phone, record.email, record.address, record.source};
}

CustomTemplate CustomTemplate::fromRecord(const POSTemplateRecord& record) {
    static const QStringList kTypes{QStringLiteral("number"), QStringLiteral("select"), QStringLiteral("date"),
                                    QStringLiteral("image"), QStringLiteral("notes")};
    CustomTemplate t;
    t.id = record.id;
    t.name = record.name;
    t.cartIcon = record.icon == QLatin1String("shoppingCart");
    for (const POSTemplateFieldRecord& field : record.fields) {
        const QString label = field.label.trimmed();
        if (label.isEmpty()) {
            continue;
        }
        // The type is cleaned before the lookup, so " Number " becomes "number", while an unknown
        // "dropdown" falls back to "text".
        const QString type = field.type.trimmed().toLower();
        t.fields.append({label, kTypes.contains(type) ? type : QStringLiteral("text")});
    }
    return t;
}

QList<CustomTemplate> activeTemplates(const QList<POSTemplateRecord>& records) {
    QList<CustomTemplate> out;
    for (const POSTemplateRecord& record : records) {
        // The status must match in case as well: a record with "active" is left out.
        if (record.status != QLatin1String("Active")) {
            continue;
        }
        CustomTemplate t = CustomTemplate::fromRecord(record);
        if (!t.fields.isEmpty()) {
            out.append(std::move(t));
        }
    }
    return out;
}

QString templateVisibility(const QString& setting) {
    const QString v = setting.trimmed().toLower();
    return v == QLatin1String("standard") || v == QLatin1String("custom") ? v : QStringLiteral("all");
}

QStringList paymentMethods(const QStringList& fromSettings) {
    if (!fromSettings.isEmpty()) {
        return fromSettings;
    }
    return {QStringLiteral("Cash"), QStringLiteral("Mobile Money"), QStringLiteral("Card"), QStringLiteral("Bank")};
}

// ---- catalogue ---------------------------------------------------------------

QStringList allCategories(const std::vector<Product>& products) {
    // The set both drops duplicates and sorts. The category goes in untrimmed because passesFilter
    // compares it exactly; a trimmed chip would miss its own products.
    std::set<QString> distinct;
    for (const Product& p : products) {
        if (!p.category.trimmed().isEmpty()) {
            distinct.insert(p.category);
        }
    }
    QStringList out{kAll};
    for (const QString& c : distinct) {
        out.append(c);
    }
    return out;
}

// The key must already have gone through queryKey: a raw "AN" would not be found in "banana".
bool passesFilter(const Product& product, const QString& category, const QString& key) {
    if (category != kAll && product.category != category) {
        return false;
    }
    return key.isEmpty() || product.nameKey.contains(key) || product.codeKey.contains(key) ||
           product.idKey.contains(key);
}

std::vector<int> filterProducts(const std::vector<Product>& products, const QString& category, const QString& search) {
    const QString key = queryKey(search);
    std::vector<int> rows;
    rows.reserve(products.size());
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        if (passesFilter(products[i], category, key)) {
            rows.push_back(i);
        }
    }
    return rows;
}

std::optional<int> scanMatch(const std::vector<Product>& products, const QString& category, const QString& search,
                             const QString& submitted) {
    // The exact pass reads the whole catalogue, so a scanned code is found even when another
    // category is on screen. A product counts once however many of its keys match.
    const QString key = queryKey(submitted);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    std::optional<int> only;
    int exact = 0;
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        const Product& p = products[i];
        if (p.nameKey == key || p.codeKey == key || p.idKey == key) {
            ++exact;
            only = i;
        }
    }
    if (exact == 1) {
        return only;
    }
    // Several exact matches end the search here. Falling through could add whichever twin the grid
    // happens to show.
    if (exact > 1) {
        return std::nullopt;
    }
    // The fallback uses the grid's search text, not the submitted one, so it can only pick a
    // product that is on display.
    const std::vector<int> shown = filterProducts(products, category, search);
    if (shown.size() == 1) {
        return shown.front();
    }
    return std::nullopt;
}

// ---- cart --------------------------------------------------------------------

namespace {

int firstLineOf(const QList<CartItem>& cart, const QString& productId) {
    for (int i = 0; i < cart.size(); ++i) {
        if (cart[i].product.id == productId) {
            return i;
        }
    }
    return -1;
}

} // namespace

// The stock test comes before the serial test, so a serial product with no stock reports
// outOfStock and never asks for serials. The stock compared is that of the product passed in, not
// the copy kept on the cart line.
AddOutcome addOne(QList<CartItem>& cart, const Product& product) {
    if (!product.custom && product.stock <= 0) {
        return AddOutcome::outOfStock;
    }
    if (product.isSerial()) {
        return AddOutcome::needsSerials;
    }
    const int line = firstLineOf(cart, product.id);
    if (line < 0) {
        cart.append({product, 1, {}});
        return AddOutcome::newLine;
    }
    if (!product.custom && cart[line].quantity >= product.stock) {
        return AddOutcome::atStock;
    }
    cart[line].quantity += 1;
    return AddOutcome::added;
}

void updateQty(QList<CartItem>& cart, const QString& productId, double step) {
    const int line = firstLineOf(cart, productId);
    if (line < 0 || cart[line].product.isSerial()) {
        return;
    }
    // This reference points into the list and is no longer valid after removeAt, so the new
    // quantity is worked out first.
    CartItem& item = cart[line];
    double next = item.quantity + step;
    // With a stock of 4, a step of 1 from 3.5 gives 4.5 and is cut to 4; a step of -1 from 0.5
    // gives -0.5 and removes the line.
    if (!item.product.custom && next > item.product.stock) {
        next = item.product.stock;
    }
    if (next <= 0) {
        cart.removeAt(line);
    } else {
        item.quantity = next;
    }
}

void setQty(QList<CartItem>& cart, const QString& productId, double value) {
    const int line = firstLineOf(cart, productId);
    if (line < 0) {
        return;
    }
    // Removal is decided before the serial check, which is why 0 can clear a serial line although
    // no other value changes it.
    if (value <= 0) {
        cart.removeAt(line);
        return;
    }
    CartItem& item = cart[line];
    if (item.product.isSerial()) {
        return;
    }
    // A stock of 0 or less sets no cap here, so 7 stays 7 instead of becoming a line with quantity
    // 0.
    if (!item.product.custom && item.product.stock > 0 && value > item.product.stock) {
        value = item.product.stock;
    }
    item.quantity = value;
}

QStringList serialsInCart(const QList<CartItem>& cart, const QString& productId) {
    QStringList out;
    for (const CartItem& item : cart) {
        if (item.product.id == productId) {
            out += item.serials;
        }
    }
    return out;
}

double totalQuantity(const QList<CartItem>& cart) {
    double sum = 0;
    for (const CartItem& item : cart) {
        sum += item.quantity;
    }
    return sum;
}

bool hasCustomLine(const QList<CartItem>& cart) {
    return std::any_of(cart.begin(), cart.end(), [](const CartItem& item) { return item.product.custom; });
}

// ---- totals ------------------------------------------------------------------

double subtotal(const QList<CartItem>& cart) {
    double sum = 0;
    for (const CartItem& item : cart) {
        sum += item.product.unitPrice * item.quantity;
    }
    return sum;
}

double tax(double subtotal, const TaxSettings& s) {
    if (!s.vatEnabled || s.vatRate <= 0) {
        return 0;
    }
    // At 18 per cent, an inclusive 1180 holds 1180 - 1180 / 1.18 = 180, and an exclusive 1000
    // gains 1000 * 18 / 100 = 180. The result is not rounded.
    return s.pricesIncludeTax ? subtotal - subtotal / (1 + s.vatRate / 100) : subtotal * s.vatRate / 100;
}

double checkoutTotal(double subtotal, double tax, const TaxSettings& s) {
    return s.pricesIncludeTax ? subtotal : subtotal + tax;
}

double discountAmount(double subtotal, double typed, bool percent) {
    const double d = percent ? typed * subtotal / 100 : typed;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. A
    // negative entry gives 0, and 150 per cent of 500 gives 500, not 750.
    return std::clamp(d, 0.0, std::max(subtotal, 0.0));
}

double payable(double subtotal, double discount, double tax, const TaxSettings& s) {
    // The tax is added after this floor, so a full discount on exclusive prices still leaves the
    // tax to pay.
    const double a = std::max(0.0, subtotal - discount);
    return s.pricesIncludeTax ? a : std::max(0.0, a + tax);
}

Tender tender(double payable, double amountPaid) {
    // Comparing whole cents keeps binary fractions out of the decision: 0.1 + 0.1 + 0.1 and 0.3
    // differ as doubles, but both are 30 cents.
    const std::int64_t diff = amounts::toCents(amountPaid) - amounts::toCents(payable);
    if (diff >= 0) {
        return {true, amounts::fromCents(diff)};
    }
    return {false, amounts::fromCents(-diff)};
}

// This asks the shared helper while tender does its own subtraction, so the two must keep agreeing
// on when a balance is owed.
bool isCredit(double payable, double amountPaid) {
    return amounts::owesBalance(payable, amountPaid);
}

// ---- serials -----------------------------------------------------------------

QStringList filterTexts(const QStringList& entries, const QString& query) {
    const QString key = queryKey(query);
    if (key.isEmpty()) {
        return entries;
    }
    QStringList out;
    for (const QString& entry : entries) {
        if (entry.toLower().contains(key)) {
            out.append(entry);
        }
    }
    return out;
}

std::optional<QString> serialScanMatch(const QStringList& serials, const QString& query, const QString& submitted) {
    const QString key = queryKey(submitted);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    QStringList candidates;
    for (const QString& serial : serials) {
        if (serial.toLower() == key) {
            candidates.append(serial);
        }
    }
    // Exact matches come first, so "abc-1" selects ABC-1 although ABC-10 contains it too. Two
    // serials that differ only in case leave two candidates, and then nothing is selected.
    if (candidates.isEmpty()) {
        candidates = filterTexts(serials, query);
    }
    if (candidates.size() == 1) {
        return candidates.front();
    }
    return std::nullopt;
}

// The list is taken by value, so the caller's order stays as it was.
QStringList sortedSerials(QStringList serials) {
    std::sort(serials.begin(), serials.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return serials;
}

} // namespace till
