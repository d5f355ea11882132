// Guarantees the till's rules that need no screen: the cart's quantity rules,
// the totals with VAT and discounts, change and balance and the credit rule
// in cents, what a scan or a search submit adds, the chips, and the serial
// dialog's filter and scan rule.

#include "app/pos/ui/pages/sale/catalogue_index.hpp"
#include "app/pos/ui/pages/sale/till_rules.hpp"

#include <QtTest/QtTest>

using namespace till;

// Test data tables store their values in a QVariant, which needs Product registered as a meta
// type. The macro has to stand at global scope, outside any namespace, and before the type is used
// as a column.
Q_DECLARE_METATYPE(till::Product)

namespace {

// Goes through fromStockItem, so the test products get their search keys and category fallback
// from the code under test. A blank name falls back to the id, which lets the cart tests name a
// product by its id alone.
Product product(const QString& id, double stock, const QString& tracking = QStringLiteral("bulk"),
                const QString& name = {}, const QString& code = {}, const QString& category = QStringLiteral("Phones")) {
    StockItem item;
    item.id = id;
    item.name = name.isEmpty() ? id : name;
    item.itemCode = code;
    item.category = category;
    item.quantity = stock;
    item.sellingPrice = 100;
    item.trackingType = tracking;
    return Product::fromStockItem(item);
}

// Keeps a finite stock of 9999 on purpose: the rows that go past it show that the custom flag, not
// a huge stock, lifts the cap.
Product customProduct(const QString& id) {
    Product p = product(id, 9999);
    p.custom = true;
    p.trackingType = QStringLiteral("custom");
    return p;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the table for the slot
// with the same name before it. No members are shared, so every test builds its own products and
// cart.
class TillRulesTest : public QObject {
    Q_OBJECT
private slots:
    void cartRules_data();
    void cartRules();
    void addingStopsAtStock();
    void totals_data();
    void totals();
    void tenderInCents_data();
    void tenderInCents();
    void scanMatches();
    void categoriesAndFilter();
    void indexFindsWhatTheFilterFinds();
    void serialRules();
    void templates();
};

// The column names and types must match the QFETCH lines in cartRules, since they are looked up by
// name at run time. The "op" column chooses between updateQty and setQty.
void TillRulesTest::cartRules_data() {
    QTest::addColumn<Product>("item");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected"); // -1: the line is gone

    const Product bulk4 = product(QStringLiteral("b"), 4);
    const Product bulk0 = product(QStringLiteral("z"), 0);
    const Product custom = customProduct(QStringLiteral("c"));
    Product serial = product(QStringLiteral("s"), 5, QStringLiteral("serial"));
    QTest::newRow("plus below stock") << bulk4 << 1.0 << "step" << 1.0 << 2.0;
    QTest::newRow("plus at stock stays") << bulk4 << 4.0 << "step" << 1.0 << 4.0;
    // 3.5 + 1 = 4.5 goes over the stock of 4, so the line ends at exactly 4.
    QTest::newRow("plus from 3.5 is capped") << bulk4 << 3.5 << "step" << 1.0 << 4.0;
    QTest::newRow("real quantities step by one") << bulk4 << 1.5 << "step" << 1.0 << 2.5;
    QTest::newRow("minus to zero removes") << bulk4 << 1.0 << "step" << -1.0 << -1.0;
    // 0.5 - 1 = -0.5 counts as removal just as an exact 0 does, so no negative quantity is left in
    // the cart.
    QTest::newRow("minus 0.5 removes") << bulk4 << 0.5 << "step" << -1.0 << -1.0;
    QTest::newRow("custom plus ignores stock") << custom << 9999.0 << "step" << 1.0 << 10000.0;
    QTest::newRow("serial plus ignored") << serial << 2.0 << "step" << 1.0 << 2.0;
    // A step that would bring a bulk line to 0 leaves a serial line at 1, because updateQty
    // returns before doing any arithmetic.
    QTest::newRow("serial minus ignored") << serial << 1.0 << "step" << -1.0 << 1.0;
    QTest::newRow("set 2.5") << bulk4 << 1.0 << "set" << 2.5 << 2.5;
    QTest::newRow("set above stock caps") << bulk4 << 1.0 << "set" << 10.0 << 4.0;
    QTest::newRow("set on custom stands") << custom << 1.0 << "set" << 20000.0 << 20000.0;
    // Setting a quantity treats a stock of 0 as no limit, unlike adding, which refuses such a
    // product.
    QTest::newRow("set without stock is not capped") << bulk0 << 1.0 << "set" << 7.0 << 7.0;
    QTest::newRow("set 0 removes") << bulk4 << 2.0 << "set" << 0.0 << -1.0;
    QTest::newRow("set negative removes") << bulk4 << 2.0 << "set" << -3.0 << -1.0;
    QTest::newRow("set on serial ignored") << serial << 2.0 << "set" << 5.0 << 2.0;
    // Together with the row above, this pins the order inside setQty: removal is tested first, and
    // only then is a serial line left alone.
    QTest::newRow("set 0 removes a serial line") << serial << 2.0 << "set" << 0.0 << -1.0;
}

void TillRulesTest::cartRules() {
    QFETCH(Product, item);
    QFETCH(double, start);
    QFETCH(QString, op);
    QFETCH(double, value);
    QFETCH(double, expected);
    // Another product stands in front, so the line under test is at index 1. This catches code
    // that edits the first line of the cart instead of looking the line up by product id.
    QList<CartItem> cart{{product(QStringLiteral("other"), 9), 1, {}}, {item, start, {}}};
    if (op == QLatin1String("step")) {
        updateQty(cart, item.id, value);
    } else {
        setQty(cart, item.id, value);
    }
    // A negative number can stand for a removed line because no cart rule leaves one as a
    // quantity. The check on the remaining id makes sure the right line went.
    if (expected < 0) {
        QCOMPARE(cart.size(), 1);
        QCOMPARE(cart.front().product.id, QStringLiteral("other"));
    } else {
        QCOMPARE(cart.size(), 2);
        QCOMPARE(cart[1].quantity, expected);
    }
}

// Three calls fill the stock of 3, the first making the line and the next two raising it; the
// fourth must report atStock and change nothing.
void TillRulesTest::addingStopsAtStock() {
    QList<CartItem> cart;
    const Product three = product(QStringLiteral("t"), 3);
    QCOMPARE(addOne(cart, three), AddOutcome::newLine);
    QCOMPARE(addOne(cart, three), AddOutcome::added);
    QCOMPARE(addOne(cart, three), AddOutcome::added);
    QCOMPARE(addOne(cart, three), AddOutcome::atStock);
    QCOMPARE(cart.size(), 1);
    QCOMPARE(cart.front().quantity, 3.0);
    QCOMPARE(addOne(cart, product(QStringLiteral("o"), 0)), AddOutcome::outOfStock);
    QCOMPARE(addOne(cart, product(QStringLiteral("n"), -2)), AddOutcome::outOfStock);
    // A serial product without stock must report outOfStock, not needsSerials, so the stock test
    // has to stay ahead of the serial test in addOne.
    QCOMPARE(addOne(cart, product(QStringLiteral("s0"), 0, QStringLiteral("serial"))), AddOutcome::outOfStock);
    QCOMPARE(addOne(cart, product(QStringLiteral("s"), 2, QStringLiteral("serial"))), AddOutcome::needsSerials);
    // The refused products must not have left lines behind: one line remains after five refusals.
    QCOMPARE(cart.size(), 1);
}

// The discount is given as text, the way it would be typed, and the percent column says how to
// read it. The last three columns are expected results: the tax, the discount in money and the
// amount payable.
void TillRulesTest::totals_data() {
    QTest::addColumn<double>("subtotal");
    QTest::addColumn<bool>("vat");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("included");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<bool>("percent");
    QTest::addColumn<double>("tax");
    QTest::addColumn<double>("discountAmount");
    QTest::addColumn<double>("total");

    QTest::newRow("no VAT") << 1000.0 << false << 18.0 << false << "" << true << 0.0 << 0.0 << 1000.0;
    QTest::newRow("VAT added") << 1000.0 << true << 18.0 << false << "" << true << 180.0 << 0.0 << 1180.0;
    // The tax is taken out of the price: 1180 / 1.18 = 1000, which leaves 180 as tax, and the
    // total stays 1180.
    QTest::newRow("VAT included") << 1180.0 << true << 18.0 << true << "" << true << 180.0 << 0.0 << 1180.0;
    QTest::newRow("rate 0") << 1000.0 << true << 0.0 << false << "" << true << 0.0 << 0.0 << 1000.0;
    // The tax stays 18 per cent of 1000, not of the discounted 900, so the total is 1000 - 100 +
    // 180 = 1080.
    QTest::newRow("10 per cent off, VAT on the undiscounted subtotal")
        << 1000.0 << true << 18.0 << false << "10" << true << 180.0 << 100.0 << 1080.0;
    QTest::newRow("cash discount with grouping") << 100000.0 << false << 18.0 << false << "1,500" << false << 0.0
                                                 << 1500.0 << 98500.0;
    // 150 per cent would be 150000 and is cut to 100000, so nothing is left to pay. The expected
    // tax is written as an expression because the value, about 15254.24, has no short decimal
    // form.
    QTest::newRow("150 per cent clamps, prices include tax")
        << 100000.0 << true << 18.0 << true << "150" << true << 100000.0 - 100000.0 / 1.18 << 100000.0 << 0.0;
    // Same discount with tax on top: the goods fall to 0, but the 18000 tax on the full subtotal
    // is still payable.
    QTest::newRow("150 per cent clamps, tax alone remains")
        << 100000.0 << true << 18.0 << false << "150" << true << 18000.0 << 100000.0 << 18000.0;
    QTest::newRow("cash above subtotal clamps") << 500.0 << false << 18.0 << false << "900" << false << 0.0 << 500.0
                                                << 0.0;
    // A lone "." does not parse as a number, so the test passes 0 as the discount and the full 500
    // remains.
    QTest::newRow("unreadable discount counts 0") << 500.0 << false << 18.0 << false << "." << false << 0.0 << 0.0
                                                  << 500.0;
}

void TillRulesTest::totals() {
    QFETCH(double, subtotal);
    QFETCH(bool, vat);
    QFETCH(double, rate);
    QFETCH(bool, included);
    QFETCH(QString, discount);
    QFETCH(bool, percent);
    QFETCH(double, tax);
    QFETCH(double, discountAmount);
    QFETCH(double, total);
    // The values are filled in by position, so they must follow the member order of TaxSettings:
    // enabled, rate, prices include tax.
    const TaxSettings settings{vat, rate, included};
    // The local variable tax made by QFETCH hides the function of the same name, so the call needs
    // the namespace in front. The same holds for discountAmount below.
    const double t = till::tax(subtotal, settings);
    // The inclusive case divides by 1.18 and cannot be expected to hit the value bit for bit, so a
    // small absolute tolerance is used.
    QVERIFY2(qAbs(t - tax) < 1e-6, qPrintable(QString::number(t)));
    bool ok = false;
    const double typed = QString(discount).remove(QLatin1Char(',')).toDouble(&ok);
    const double d = till::discountAmount(subtotal, ok ? typed : 0, percent);
    QCOMPARE(d, discountAmount);
    // The tax from the call above is passed on, not the expected one, so this checks the same
    // chain a sale goes through.
    QVERIFY(qAbs(payable(subtotal, d, t, settings) - total) < 1e-6);
}

void TillRulesTest::tenderInCents_data() {
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("paid");
    QTest::addColumn<bool>("change");
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("credit");

    // As doubles the sum is slightly above 0.3 and would look like a debt; in cents both sides are
    // 30, so the change is 0 and it is no credit sale.
    QTest::newRow("three items at 0.10 paid 0.30") << (0.1 + 0.1 + 0.1) << 0.3 << true << 0.0 << false;
    QTest::newRow("exact") << 1180.0 << 1180.0 << true << 0.0 << false;
    QTest::newRow("tender above total") << 1180.0 << 2000.0 << true << 820.0 << false;
    // 10.005 counts as 1001 cents against 1000 paid, which leaves a balance of one cent.
    QTest::newRow("half a cent short rounds away from zero") << 10.005 << 10.0 << false << 0.01 << true;
    QTest::newRow("nothing paid") << 500.0 << 0.0 << false << 500.0 << true;
    QTest::newRow("credit of one cent") << 100.0 << 99.99 << false << 0.01 << true;
    // Paying nothing for nothing counts as change of 0, not as a balance, because a difference of
    // zero falls on the change side.
    QTest::newRow("nothing due") << 0.0 << 0.0 << true << 0.0 << false;
}

void TillRulesTest::tenderInCents() {
    QFETCH(double, total);
    QFETCH(double, paid);
    QFETCH(bool, change);
    QFETCH(double, amount);
    QFETCH(bool, credit);
    // Both functions are checked on the same row because they decide separately. In the table,
    // credit is true exactly where change is false, so a drift between them shows up here.
    const Tender t = tender(total, paid);
    QCOMPARE(t.change, change);
    QCOMPARE(t.amount, amount);
    QCOMPARE(isCredit(total, paid), credit);
}

void TillRulesTest::scanMatches() {
    const std::vector<Product> products{
        product(QStringLiteral("11111111-aaaa"), 3, QStringLiteral("bulk"), QStringLiteral("Phone Case"),
                QStringLiteral("PC-100"), QStringLiteral("Accessories")),
        product(QStringLiteral("22222222-bbbb"), 3, QStringLiteral("bulk"), QStringLiteral("Phone Charger"),
                QStringLiteral("CH-200"), QStringLiteral("Accessories")),
        product(QStringLiteral("33333333-cccc"), 3, QStringLiteral("bulk"), QStringLiteral("Laptop"),
                QStringLiteral("LP-300"), QStringLiteral("Computers")),
        product(QStringLiteral("44444444-dddd"), 3, QStringLiteral("bulk"), QStringLiteral("Twin"), QStringLiteral(""),
                QStringLiteral("Computers")),
        product(QStringLiteral("55555555-eeee"), 3, QStringLiteral("bulk"), QStringLiteral("Twin"), QStringLiteral(""),
                QStringLiteral("Computers")),
    };
    // The expected value is a position in the products list above, so adding or reordering
    // products means renumbering the cases.
    struct Case {
        const char* name;
        QString category;
        QString search;
        QString submitted;
        std::optional<int> expected;
    };
    // " pc-100 " must find row 0 while Computers is chosen, since an exact match ignores the
    // category; "charg" is only a partial match and so needs the right category. The two products
    // named Twin cancel each other out by name, yet "itm-44444444" still picks row 3, because a
    // product without an item code gets a display code generated from its id.
    const QList<Case> cases{
        {"exact code in another category, any case", QStringLiteral("Computers"), QString(), QStringLiteral(" pc-100 "),
         0},
        {"exact id", kAll, QString(), QStringLiteral("33333333-CCCC"), 2},
        {"one partial match in the shown grid", QStringLiteral("Accessories"), QStringLiteral("charg"),
         QStringLiteral("charg"), 1},
        {"several partial matches add nothing", kAll, QStringLiteral("phone"), QStringLiteral("phone"), std::nullopt},
        {"partial outside the category adds nothing", QStringLiteral("Computers"), QStringLiteral("charg"),
         QStringLiteral("charg"), std::nullopt},
        {"two products with one name", kAll, QString(), QStringLiteral("twin"), std::nullopt},
        {"blank", kAll, QString(), QStringLiteral("   "), std::nullopt},
        {"generated display code", kAll, QString(), QStringLiteral("itm-44444444"), 3},
    };
    for (const Case& c : cases) {
        QCOMPARE(scanMatch(products, c.category, c.search, c.submitted), c.expected);
    }
}

// Covers both kinds of blank category. An empty one is replaced when the product is made, while
// one of three spaces is kept as it is, gets no chip and shows only under "All".
void TillRulesTest::categoriesAndFilter() {
    std::vector<Product> products{
        product(QStringLiteral("a"), 1, QStringLiteral("bulk"), QStringLiteral("Apple"), {}, QStringLiteral("Fruit")),
        product(QStringLiteral("b"), 1, QStringLiteral("bulk"), QStringLiteral("Blank"), {}, QString()),
        product(QStringLiteral("c"), 1, QStringLiteral("bulk"), QStringLiteral("Spaces"), {}, QStringLiteral("   ")),
        product(QStringLiteral("d"), 1, QStringLiteral("bulk"), QStringLiteral("Banana"), {}, QStringLiteral("Fruit")),
    };
    QCOMPARE(products[1].category, QStringLiteral("Uncategorized"));
    QCOMPARE(allCategories(products), (QStringList{kAll, QStringLiteral("Fruit"), QStringLiteral("Uncategorized")}));
    QCOMPARE(filterProducts(products, kAll, QString()), (std::vector<int>{0, 1, 2, 3}));
    // The query is trimmed and lower-cased to "an", which is in "banana" but not in "apple". The
    // result is 3, the position in the full list, not a position among the Fruit rows.
    QCOMPARE(filterProducts(products, QStringLiteral("Fruit"), QStringLiteral(" AN ")), (std::vector<int>{3}));
    // The product with the three-space category can still be found by name under "All".
    QCOMPARE(filterProducts(products, kAll, QStringLiteral("spa")), (std::vector<int>{2}));
    QCOMPARE(filterProducts(products, QStringLiteral("Uncategorized"), QString()), (std::vector<int>{1}));
}

// Takes filterProducts as the reference and requires the index to return the same rows in the same
// order, both when it filters from scratch and when it narrows an earlier result.
void TillRulesTest::indexFindsWhatTheFilterFinds() {
    // The half surrogate is put in as a QChar because it is not a character of its own and cannot
    // be typed into the literal.
    const QString lone = QStringLiteral("Odd ") + QChar(0xD83D) + QStringLiteral("x");
    std::vector<Product> products{
        product(QStringLiteral("a-1"), 1, QStringLiteral("bulk"), QStringLiteral("Apple Juice"), QStringLiteral("JU-01"),
                QStringLiteral("Fruit")),
        product(QStringLiteral("b-2"), 1, QStringLiteral("bulk"), QStringLiteral("ÄPFEL Saft"), {}, QString()),
        product(QStringLiteral("c-3"), 1, QStringLiteral("bulk"), QStringLiteral("İstanbul Tea"), QStringLiteral("ab"),
                QStringLiteral("Fruit")),
        product(QStringLiteral("d-4"), 1, QStringLiteral("bulk"), QStringLiteral("Phone 📱 case"), QStringLiteral("CD"),
                QStringLiteral("Phones")),
        product(QStringLiteral("e-5"), 1, QStringLiteral("bulk"), lone, {}, QStringLiteral("Fruit")),
        product(QStringLiteral("f-6"), 1, QStringLiteral("bulk"), QStringLiteral("Banana"), {}, QStringLiteral("Fruit")),
    };
    // Lower-casing turns a lone surrogate into U+FFFD; a key set by hand can still hold one.
    products[4].nameKey = lone;
    // Filled only after the hand-set key is in place, and in the order of the products, since the
    // results are compared as positions in that list.
    CatalogueIndex index;
    for (const Product& p : products) {
        index.append(p);
    }
    // "fruit" and "Nope" equal no product's category, so they must give no rows; the first shows
    // that categories are compared with their case.
    const QStringList categories{kAll, QStringLiteral("Fruit"), QStringLiteral("fruit"), QStringLiteral("Uncategorized"),
                                 QStringLiteral("Phones"), QStringLiteral("Nope")};
    // Across keys ("tea" + "ab"), case folding beyond ASCII, surrogate pairs,
    // a lone surrogate on either side, ids and codes.
    const QStringList queries{QString(),           QStringLiteral(" AN "),  QStringLiteral("a"),
                              QStringLiteral("ä"), QStringLiteral("Äpfel"), QStringLiteral("i"),
                              QStringLiteral("teaab"), QStringLiteral("📱"), QString(QChar(0xD83D)),
                              QStringLiteral("odd"), QStringLiteral("ju-0"), QStringLiteral("c-3"),
                              QStringLiteral("banana!"), QStringLiteral("e case"), QStringLiteral("?"),
                              QString(QChar(0xFFFD))};
    for (const QString& category : categories) {
        for (const QString& query : queries) {
            const std::vector<int> expected = filterProducts(products, category, query);
            // Queries that begin with this surrogate go to the index unchanged, which lets a lone
            // half reach it. The phone sign starts with the same unit, but it has no case, so
            // skipping queryKey makes no difference to it.
            const QString key = query.startsWith(QChar(0xD83D)) ? query : queryKey(query);
            QVERIFY2(index.filter(products, category, key) == expected, qPrintable(category + u'/' + query));
            // Narrowing from the rows of a shorter query of the same category.
            for (qsizetype n = 0; n < key.size(); ++n) {
                // Every shorter beginning of the key is tried, from the empty one, which gives the
                // whole category, up to one unit less than the full key. For the phone sign, a
                // length of 1 cuts the pair in half, so narrowing must also work from such a
                // prefix.
                const std::vector<int> before = index.filter(products, category, key.left(n));
                QVERIFY2(index.narrow(products, before, category, key) == expected,
                         qPrintable(category + u'/' + query + u'/' + QString::number(n)));
            }
        }
    }
    // The products are still passed in after the clear, so an empty result shows that the rows
    // come from what was appended and not from the list.
    index.clear();
    QCOMPARE(index.filter(products, kAll, QString()), std::vector<int>{});
}

void TillRulesTest::serialRules() {
    const QStringList serials{QStringLiteral("ABC-1"), QStringLiteral("ABC-10"), QStringLiteral("xyz-2"),
                              QStringLiteral("ABC-2")};
    // "abc-1" is also part of ABC-10, so this passes only if the exact match is tried before the
    // filter.
    QCOMPARE(serialScanMatch(serials, QString(), QStringLiteral("abc-1")), std::optional<QString>(QStringLiteral("ABC-1")));
    QCOMPARE(serialScanMatch(serials, QStringLiteral("XYZ"), QStringLiteral("XYZ")),
             std::optional<QString>(QStringLiteral("xyz-2")));
    // "ABC" equals no serial, and the empty query makes the filter return all four, so there is no
    // single one to select.
    QCOMPARE(serialScanMatch(serials, QString(), QStringLiteral("ABC")), std::nullopt);
    QCOMPARE(serialScanMatch(serials, QString(), QStringLiteral("  ")), std::nullopt);
    // Without an exact match, the rows the filter shows for the typed query.
    QCOMPARE(serialScanMatch(serials, QStringLiteral("10"), QStringLiteral("zzz")),
             std::optional<QString>(QStringLiteral("ABC-10")));
    // Filtering looks for the text anywhere in the serial, so ABC-10 is kept beside ABC-1; the
    // spaces and the case of the query do not count.
    QCOMPARE(filterTexts(serials, QStringLiteral("  Abc-1 ")), (QStringList{QStringLiteral("ABC-1"), QStringLiteral("ABC-10")}));
    QCOMPARE(sortedSerials({QStringLiteral("ABC-2"), QStringLiteral("ABC-10"), QStringLiteral("ABC-1")}),
             (QStringList{QStringLiteral("ABC-1"), QStringLiteral("ABC-10"), QStringLiteral("ABC-2")}));
}

// One good record is copied twice and spoiled in a single way each time, so each copy can be
// dropped for one reason only. The status of the first is never set here, so the test relies on
// the record's default being "Active".
void TillRulesTest::templates() {
    POSTemplateRecord active;
    active.id = QStringLiteral("t1");
    active.name = QStringLiteral("Printing");
    active.icon = QStringLiteral("shoppingCart");
    active.fields = {{QStringLiteral(" Size "), QStringLiteral(" Number ")},
                     {QStringLiteral("  "), QStringLiteral("text")},
                     {QStringLiteral("Colour"), QStringLiteral("dropdown")}};
    // Active and otherwise complete, but its only label is blank, so no field survives and the
    // whole template is dropped.
    POSTemplateRecord blankOnly = active;
    blankOnly.id = QStringLiteral("t2");
    blankOnly.fields = {{QStringLiteral(" "), QStringLiteral("text")}};
    POSTemplateRecord inactive = active;
    inactive.id = QStringLiteral("t3");
    // Differs from the accepted status only in the case of its first letter, which is enough to
    // leave the template out.
    inactive.status = QStringLiteral("active");
    const QList<CustomTemplate> kept = activeTemplates({active, blankOnly, inactive});
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.front().cartIcon);
    // Three fields went in; the one labelled with spaces is gone, and the other two keep their
    // order.
    QCOMPARE(kept.front().fields.size(), 2);
    QCOMPARE(kept.front().fields[0].label, QStringLiteral("Size"));
    QCOMPARE(kept.front().fields[0].type, QStringLiteral("number"));
    QCOMPARE(kept.front().fields[1].type, QStringLiteral("text"));
    QCOMPARE(templateVisibility(QStringLiteral(" Custom ")), QStringLiteral("custom"));
    QCOMPARE(templateVisibility(QStringLiteral("both")), QStringLiteral("all"));
    QCOMPARE(paymentMethods({}).size(), 4);
}

// Starts a core application without a GUI, so the test needs no display. The moc include after it
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TillRulesTest)
#include "till_rules_test.moc"
