// A change of theme as the user makes it, with its 200 ms blend, against the
// real server. Once the blend has ended, the page being shown draws in the
// new theme: each page, under the shell's title and with a real record
// loaded on the pages of one record (the documents page on an invoice and a
// quotation made through the server), is pictured after the change and
// compared part by part (colours and pixels) with the same page built in
// that theme from the start, and the named parts of the till, the stock
// list and the settings navigation are read for readable text on a
// background of the new theme. A tooltip, grabbed in each theme, is
// readable. What the user typed into a form (the till's amount paid, every
// field of every page) is still there.

#include "app/app_pages.hpp"
#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/custom_order_form.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/date_pickers.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/pos/ui/pages/sale/serial_dialog.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/top_bar.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/every_page.hpp"
#include "app/tests/page_leaver.hpp"
#include "app/tests/sample_records.hpp"
#include "app/tests/support/settled_shot.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QHash>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

/// Relative luminance of a colour (0 black, 1 white).
double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// What a part of the picture shows: the colour most of it has (its
/// ground) and, of all its pixels, the one that stands out most from that
/// ground (its ink).
struct Reading {
    QRgb ground = 0;
    QRgb ink = 0;
    double contrast = 1;
    bool darkGround() const { return luminance(ground) < 0.2; }
};

Reading read(const QImage& shot, const QRect& box) {
    std::map<QRgb, int> counts;
    const QRect inside = box.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[shot.pixel(x, y) | 0xFF000000u];
        }
    }
    Reading reading;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            reading.ground = colour;
        }
    }
    for (const auto& [colour, count] : counts) {
        const double c = contrast(colour, reading.ground);
        if (c > reading.contrast) {
            reading.contrast = c;
            reading.ink = colour;
        }
    }
    return reading;
}

QString hex(QRgb c) {
    return QColor(c).name();
}

/// The text a widget shows, empty for one that shows none.
QString shownText(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return label->pixmap().isNull() ? label->text() : QString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
        return line->text().isEmpty() ? line->placeholderText() : line->text();
    }
    if (const auto* box = qobject_cast<const QComboBox*>(w)) {
        return box->currentText();
    }
    if (const auto* cell = qobject_cast<const ui::ElidedLabel*>(w)) {
        return cell->text();
    }
    return {};
}

/// Where a widget is seen inside the window, in the window's coordinates.
QRect seenBox(const QWidget* w, const QWidget* window) {
    const QRect seen = w->visibleRegion().boundingRect();
    return QRect(w->mapTo(window, seen.topLeft()), seen.size());
}

/// The colours of a part of a picture, each channel in 8 steps, as the
/// share of the part each takes.
std::map<int, double> colours(const QImage& shot, const QRect& box) {
    std::map<int, double> shares;
    const QRect inside = box.intersected(shot.rect());
    if (inside.isEmpty()) {
        return shares;
    }
    const double one = 1.0 / (inside.width() * inside.height());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            shares[(qRed(p) >> 5) << 6 | (qGreen(p) >> 5) << 3 | (qBlue(p) >> 5)] += one;
        }
    }
    return shares;
}

/// How much of one part would have to change colour to look like the
/// other, from 0 to 1; where things lie inside the parts does not count.
double differing(const QImage& a, const QRect& boxA, const QImage& b, const QRect& boxB) {
    std::map<int, double> shares = colours(a, boxA);
    for (const auto& [colour, share] : colours(b, boxB)) {
        shares[colour] -= share;
    }
    double off = 0;
    for (const auto& [colour, share] : shares) {
        off += std::abs(share);
    }
    return off / 2;
}

/// Whether two pixels differ to the eye (a channel apart by more than 40).
bool apart(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 || std::abs(qBlue(a) - qBlue(b)) > 40;
}

/// How much of a part is drawn otherwise than built, pixel by pixel, as a
/// share of its ink (the pixels of `expected` not of its ground, at least
/// 16): near 0 for a part drawn as built, about 1 for text or lines of
/// another colour, more for a ground of another colour.
double inkChanged(const QImage& shot, const QImage& expected, const QRect& box) {
    const QRect inside = box.intersected(shot.rect()).intersected(expected.rect());
    if (inside.isEmpty()) {
        return 0;
    }
    const QRgb ground = read(expected, inside).ground;
    int ink = 0;
    int changed = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb built = expected.pixel(x, y) | 0xFF000000u;
            if (apart(built, ground)) {
                ++ink;
            }
            if (apart(built, shot.pixel(x, y) | 0xFF000000u)) {
                ++changed;
            }
        }
    }
    return double(changed) / std::max(ink, 16);
}

/// A widget's name among its page's widgets: its class, object name and
/// text, and how many before it have the same.
QString key(const QWidget* w, QHash<QString, int>& seen) {
    const QString base = QStringLiteral("%1|%2|%3").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                                        shownText(w));
    return base + QLatin1Char('#') + QString::number(seen[base]++);
}

} // namespace

class ThemeChangeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        AppFonts::load();
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
        registerAppPages(PageRegistry::instance());
        const RealBackend::Owner& owner = m_fixture.owner();
        m_item = m_fixture.createItem(owner, QStringLiteral("Cordless drill"), 185000);
        m_otherItem = m_fixture.createItem(owner, QStringLiteral("Masonry bits, set of 5"), 42000);
        m_sale = m_fixture.createSale(owner, {{m_item, "Cordless drill", 2, 185000}}, "Okello", "0701", {}).id;
        CustomerDraft draft;
        draft.name = QStringLiteral("Amina");
        draft.phone = QStringLiteral("0701 000 000");
        m_customer = run(AppClients::instance().customers.createCustomer(owner.token, owner.businessId, draft)).id;
        const SupplierDraft supplier = sampleSupplier();
        m_supplier = run(AppClients::instance().suppliers.createSupplier(owner.token, owner.businessId, supplier)).id;
        PurchaseDraft order;
        order.supplierName = supplier.name;
        order.reference = QStringLiteral("LTW-2231");
        order.status = QStringLiteral("Ordered");
        order.paymentStatus = QStringLiteral("Partial");
        order.deliveryFee = 15000;
        order.items = {{m_item, QStringLiteral("Cordless drill"), QStringLiteral("Veltmark"), QStringLiteral("Tools"),
                        QStringLiteral("bulk"), 4, 120000}};
        order.payments = {{QDateTime::currentDateTime(), QStringLiteral("Cash"), QStringLiteral("RCPT-9"), 200000}};
        m_purchase = run(AppClients::instance().purchasing.createPurchase(owner.token, owner.businessId, order)).id;
        const FinanceTransactionDraft transaction = sampleIncome();
        m_transaction = run(AppClients::instance().finance.createTransaction(owner.token, owner.businessId, transaction)).id;
        EmployeeDraft employee;
        employee.fullName = QStringLiteral("Grace Nakato");
        employee.phone = QStringLiteral("0772 104 233");
        employee.email = QStringLiteral("grace@example.com");
        employee.role = QStringLiteral("Store Manager");
        employee.department = QStringLiteral("Operations");
        employee.salary = 1500000;
        employee.status = QStringLiteral("Active");
        employee.permissions = {{QStringLiteral("pos"), QStringLiteral("view")}, {QStringLiteral("stock"), QStringLiteral("view")}};
        m_employee = run(AppClients::instance().employees.createEmployee(owner.token, owner.businessId, employee)).id;
        StockRestockDraft restock;
        restock.quantity = 6;
        restock.costPrice = 120000;
        restock.sellingPrice = 185000;
        restock.notes = QStringLiteral("Second delivery");
        run(AppClients::instance().stock.restockItem(owner.token, owner.businessId, restock, m_item));
        for (const StockMovement& movement : run(AppClients::instance().stock.listMovements(owner.token, owner.businessId, m_item))) {
            if (movement.movementType == QLatin1String("restock")) {
                m_restock = movement.id;
            }
        }
        const QList<SampleLine> lines{{m_item, QStringLiteral("Cordless drill"), 2, 185000},
                                      {m_otherItem, QStringLiteral("Masonry bits, set of 5"), 3, 42000}};
        m_invoice = run(AppClients::instance().documents.createDocument(
                            owner.token, owner.businessId,
                            sampleDocument(QStringLiteral("invoice"), m_customer, draft.name, lines, 250000)))
                        .id;
        m_quotation = run(AppClients::instance().documents.createDocument(
                              owner.token, owner.businessId,
                              sampleDocument(QStringLiteral("quotation"), m_customer, draft.name, lines, 0)))
                          .id;
        for (const QString* id : {&m_supplier, &m_purchase, &m_transaction, &m_employee, &m_restock, &m_invoice, &m_quotation}) {
            QVERIFY(!id->isEmpty());
        }
        run(SettingsApiClient().createPOSTemplate(
            owner.token, owner.businessId,
            {{}, {}, QStringLiteral("Phone Repair"), QStringLiteral("layoutTemplate"),
             {{QStringLiteral("Device Model"), QStringLiteral("text")}, {QStringLiteral("Notes"), QStringLiteral("notes")}},
             QStringLiteral("Active")}));
    }

    void init() {
        ThemeController::instance()->setMode(ThemeMode::light, false);
    }

    void cleanupTestCase() {
        ThemeController::instance()->setMode(ThemeMode::light, false);
    }

    /// The till with its cart open, from light to dark and back: its top
    /// row, the category chips, the search field, the cart's title and the
    /// totals are readable on the new theme's ground; the amount typed stays.
    void tillAfterTheChange() {
        PageContext ctx = m_fixture.context();
        ctx.kind = PageKind::NewSalePage;
        QWidget* page = PageRegistry::instance().build(ctx);
        std::unique_ptr<QWidget> window(m_fixture.window(page, kWidth, kHeight));
        auto* sale = qobject_cast<NewSalePage*>(page);
        QVERIFY(sale != nullptr);
        till::PosTerminal* terminal = sale->terminal();
        QVERIFY(terminal != nullptr);
        till::TillController* c = terminal->controller();
        QTRY_VERIFY(!c->loadingProducts() && !c->catalogue().loading() && !c->loadingTemplates());
        c->addToCart(m_item);
        c->addToCart(m_otherItem);
        c->setCartPanelOpen(true);
        terminal->finishAnimations();
        QTRY_VERIFY(terminal->cartPanel()->totals() != nullptr);
        QPointer<QLineEdit> paid = terminal->cartPanel()->totals()->amountPaidField();
        paid->setFocus();
        QTest::keyClicks(paid, QStringLiteral("500000"));
        const QString typed = paid->text();
        QVERIFY(!typed.isEmpty());

        for (const bool dark : {true, false}) {
            changeTheme(dark);
            QVERIFY(waitSettled(window.get()));
            QVERIFY2(paid, "the amount paid field was built again");
            QCOMPARE(paid->text(), typed);
            terminal = sale->terminal();
            const QImage shot = window->grab().toImage();
            QList<QWidget*> named;
            for (const char* text : {"Standard", "Custom", "History", "Current Order", "Subtotal", "Total",
                                     "Amount Paid", "Method"}) {
                QWidget* found = shownWidget(terminal, QString::fromLatin1(text));
                QVERIFY2(found != nullptr, text);
                named.append(found);
            }
            named.append(terminal->searchField());
            const QStringList categories = c->catalogue().categories();
            QVERIFY(!categories.isEmpty());
            QList<QWidget*> inverted{shownWidget(terminal, QStringLiteral("Standard"))};
            for (const QString& category : categories) {
                QPushButton* chip = terminal->chip(category);
                QVERIFY(chip != nullptr);
                named.append(chip);
                if (chip->property("active").toBool()) {
                    inverted.append(chip);
                }
            }
            for (QLabel* label : terminal->cartPanel()->totals()->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text().startsWith(CurrencyFormatter::activeCurrencyCode())) {
                    named.append(label);
                }
            }
            expectReadable(shot, window.get(), named, dark, inverted);
        }
    }

    /// The till's custom order form, filled in, from light to dark: the same
    /// fields keep what was typed, and the form takes the dark theme.
    void customOrderFormAfterTheChange() {
        PageContext ctx = m_fixture.context();
        ctx.kind = PageKind::NewSalePage;
        QWidget* page = PageRegistry::instance().build(ctx);
        std::unique_ptr<QWidget> window(m_fixture.window(page, kWidth, kHeight));
        till::PosTerminal* terminal = qobject_cast<NewSalePage*>(page)->terminal();
        till::TillController* c = terminal->controller();
        QTRY_VERIFY(!c->loadingProducts() && !c->loadingTemplates());
        QCOMPARE(c->templates().size(), 1);
        c->selectTemplate(c->templates().front());
        till::CustomOrderForm* form = terminal->customForm();
        QTRY_VERIFY(terminal->body()->currentWidget() == form);
        QPointer<QLineEdit> model = qobject_cast<QLineEdit*>(form->fieldInput(0));
        QPointer<QPlainTextEdit> notes = qobject_cast<QPlainTextEdit*>(form->fieldInput(1));
        QPointer<QLineEdit> price = form->priceField();
        QVERIFY(model && notes && price);
        model->setFocus();
        QTest::keyClicks(model, QStringLiteral("Galaxy A54"));
        notes->setFocus();
        QTest::keyClicks(notes, QStringLiteral("Cracked screen"));
        price->setFocus();
        QTest::keyClicks(price, QStringLiteral("85000"));
        const QString typedPrice = price->text();
        QVERIFY(waitSettled(window.get()));

        changeTheme(true);
        QVERIFY(waitSettled(window.get()));
        QVERIFY2(model && notes && price, "the form was built again");
        QCOMPARE(model->text(), QStringLiteral("Galaxy A54"));
        QCOMPARE(notes->toPlainText(), QStringLiteral("Cracked screen"));
        QCOMPARE(price->text(), typedPrice);
        const QImage shot = window->grab().toImage();
        QWidget* add = shownWidget(form, QStringLiteral("Add to Cart"));
        expectReadable(shot, window.get(),
                       {model.data(), price.data(), form->quantityField(), shownWidget(form, QStringLiteral("DEVICE MODEL")),
                        shownWidget(form, QStringLiteral("Cancel")), add},
                       true, {add});
    }

    /// The stock list from light to dark: the table's card, its search
    /// field and the Export button take the dark theme.
    void stockListAfterTheChange() {
        PageContext ctx = m_fixture.context();
        ctx.kind = PageKind::StockPage;
        QWidget* page = PageRegistry::instance().build(ctx);
        std::unique_ptr<QWidget> window(m_fixture.window(page, kWidth, kHeight));
        PageLeaver(m_fixture).settle();
        QVERIFY(waitSettled(window.get()));
        changeTheme(true);
        QVERIFY(waitSettled(window.get()));
        const QImage shot = window->grab().toImage();
        QList<QWidget*> named{page->findChild<QLineEdit*>(QStringLiteral("stockSearch")),
                              shownWidget(page, QStringLiteral("Export")), shownWidget(page, QStringLiteral("Import")),
                              shownWidget(page, QStringLiteral("Cordless drill")),
                              shownWidget(page, QStringLiteral("ITEM"))};
        expectReadable(shot, window.get(), named, true);
        QWidget* rows = page->findChild<QWidget*>(QStringLiteral("stockRowsContent"));
        QVERIFY(rows != nullptr);
        const Reading table = read(shot, seenBox(rows, window.get()));
        QVERIFY2(table.darkGround(), qPrintable(QStringLiteral("table card ground %1").arg(hex(table.ground))));
    }

    /// The till's serial dialog and the history's date range, open while the
    /// theme changes either way, draw as the same dialogs opened in the new
    /// theme.
    void dialogsAfterTheChange() {
        const auto open = [] {
            std::vector<std::unique_ptr<QWidget>> dialogs;
            dialogs.emplace_back(new till::SerialSelectionDialog(QStringLiteral("Cordless drill"),
                                                                 {QStringLiteral("SN-1001"), QStringLiteral("SN-1002")}));
            dialogs.emplace_back(new sales::DateRangeDialog(std::nullopt, nullptr));
            for (const auto& dialog : dialogs) {
                dialog->setAttribute(Qt::WA_DontShowOnScreen);
                dialog->show();
            }
            return dialogs;
        };
        for (const bool dark : {true, false}) {
            ThemeController::instance()->setMode(dark ? ThemeMode::light : ThemeMode::dark, false);
            const auto before = open();
            changeTheme(dark);
            const auto fresh = open();
            for (std::size_t i = 0; i < before.size(); ++i) {
                QVERIFY(waitSettled(before[i].get()));
                QVERIFY(waitSettled(fresh[i].get()));
                const QImage shot = before[i]->grab().toImage();
                const QImage expected = fresh[i]->grab().toImage();
                QCOMPARE(shot.size(), expected.size());
                const double off = differing(shot, shot.rect(), expected, expected.rect());
                QVERIFY2(off <= 0.01, qPrintable(QStringLiteral("%1 after the change to %2: %3% differs (%4 on %5, built so: %6 on %7)")
                                                      .arg(QString::fromLatin1(before[i]->metaObject()->className()),
                                                           dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                      .arg(off * 100)
                                                      .arg(hex(read(shot, shot.rect()).ink), hex(read(shot, shot.rect()).ground),
                                                           hex(read(expected, expected.rect()).ink),
                                                           hex(read(expected, expected.rect()).ground))));
            }
        }
    }

    /// The settings navigation from light to dark and back, without hovering.
    void settingsNavigationAfterTheChange() {
        PageContext ctx = m_fixture.context();
        ctx.kind = PageKind::SettingsPage;
        ctx.isOwner = true;
        QWidget* page = PageRegistry::instance().build(ctx);
        std::unique_ptr<QWidget> window(m_fixture.window(page, kWidth, kHeight));
        PageLeaver(m_fixture).settle();
        QVERIFY(waitSettled(window.get()));
        for (const bool dark : {true, false}) {
            changeTheme(dark);
            QVERIFY(waitSettled(window.get()));
            const QImage shot = window->grab().toImage();
            QList<QWidget*> entries;
            for (QPushButton* entry : page->findChildren<QPushButton*>(QStringLiteral("sideEntry"))) {
                if (entry->isVisible()) {
                    entries.append(entry);
                }
            }
            QVERIFY(entries.size() >= 6);
            entries.append(shownWidget(page, QStringLiteral("SETTINGS")));
            // The current entry is tinted, the others lie on the panel's ground.
            expectReadable(shot, window.get(), entries, dark);
        }
    }

    /// Every page the shell builds, after a change from light to dark and
    /// one from dark to light, draws as the same page built in that theme:
    /// each part in the same place and size, and in the same colours.
    void everyPageAfterTheChange_data() { pages(); }

    void everyPageAfterTheChange() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QFETCH(bool, toDark);
        const PageContext ctx = contextFor(kind, shown);
        // Each part that shows text, and each larger frame, is compared with
        // the same part of the page built in the theme.
        const auto parts = [](QWidget* root) {
            QHash<QString, QRect> found;
            QHash<QString, int> seen;
            for (QWidget* w : root->findChildren<QWidget*>()) {
                if (!w->isVisible() || w->visibleRegion().isEmpty()) {
                    continue;
                }
                const bool frame = (qobject_cast<QFrame*>(w) != nullptr || !w->styleSheet().isEmpty() ||
                                    w->property("fillRole").isValid() || w->property("borderRole").isValid() ||
                                    w->property("tone").isValid()) &&
                    w->width() * w->height() >= 2000;
                if (shownText(w).trimmed().isEmpty() && !frame) {
                    continue;
                }
                found.insert(key(w, seen), seenBox(w, root));
            }
            return found;
        };

        ThemeController::instance()->setMode(toDark ? ThemeMode::dark : ThemeMode::light, false);
        std::unique_ptr<QWidget> fresh(titled(ctx, kind));
        PageLeaver(m_fixture).settle();
        QVERIFY(waitSettled(fresh.get()));
        const QImage expected = fresh->grab().toImage();
        const QHash<QString, QRect> built = parts(fresh.get());
        QVERIFY(!built.isEmpty());
        fresh->hide();

        ThemeController::instance()->setMode(toDark ? ThemeMode::light : ThemeMode::dark, false);
        std::unique_ptr<QWidget> window(titled(ctx, kind));
        PageLeaver(m_fixture).settle();
        QVERIFY(waitSettled(window.get()));
        changeTheme(toDark);
        QVERIFY(waitSettled(window.get()));
        const QImage shot = window->grab().toImage();
        QCOMPARE(shot.size(), expected.size());

        QStringList stale;
        int compared = 0;
        const QHash<QString, QRect> drawn = parts(window.get());
        for (auto part = drawn.cbegin(); part != drawn.cend(); ++part) {
            const auto twin = built.constFind(part.key());
            if (twin == built.cend()) {
                continue;
            }
            ++compared;
            if (part.value() != twin.value()) {
                stale.append(QStringLiteral("%1: at %2,%3 %4 x %5, built so at %6,%7 %8 x %9")
                                 .arg(part.key())
                                 .arg(part.value().x())
                                 .arg(part.value().y())
                                 .arg(part.value().width())
                                 .arg(part.value().height())
                                 .arg(twin.value().x())
                                 .arg(twin.value().y())
                                 .arg(twin.value().width())
                                 .arg(twin.value().height()));
                continue;
            }
            const double off = differing(shot, part.value(), expected, twin.value());
            const double ink = inkChanged(shot, expected, part.value());
            if (off > 0.05 || ink > 0.2) {
                stale.append(QStringLiteral("%1: %2% differs, %3% of its ink (%4 on %5, built so: %6 on %7)")
                                 .arg(part.key())
                                 .arg(qRound(off * 100))
                                 .arg(qRound(ink * 100))
                                 .arg(hex(read(shot, part.value()).ink), hex(read(shot, part.value()).ground),
                                      hex(read(expected, twin.value()).ink), hex(read(expected, twin.value()).ground)));
            }
        }
        const double overall = differing(shot, shot.rect(), expected, expected.rect());
        if (!stale.isEmpty() || overall > 0.02) {
            keep(shot, expected, QString::fromLatin1(QTest::currentDataTag()));
        }
        stale.sort();
        QVERIFY2(compared * 2 >= drawn.size(),
                 qPrintable(QStringLiteral("%1 of %2 parts found built").arg(compared).arg(drawn.size())));
        QVERIFY2(stale.isEmpty(), qPrintable(stale.mid(0, 12).join(QStringLiteral("\n"))));
        QVERIFY2(overall <= 0.02, qPrintable(QStringLiteral("%1% of the page differs").arg(overall * 100)));
    }

    /// A tooltip, shown in the light theme, after a change to the dark one and
    /// after one back, draws its text readably on its ground: the tooltip's
    /// own window is grabbed and its ink read against its ground.
    void tooltipReadableInEachTheme() {
        QWidget anchor;
        anchor.resize(320, 60);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        const QString tip = QStringLiteral("Heavy-duty extension cable with surge protector, 5 metres");
        for (const bool dark : {false, true, false}) {
            if (ThemeController::instance()->effectiveDark() != dark) {
                changeTheme(dark);
            }
            QToolTip::showText(anchor.mapToGlobal(QPoint(20, 20)), tip, &anchor);
            QWidget* label = nullptr;
            QTRY_VERIFY((label = shownTooltip()) != nullptr);
            QVERIFY(waitSettled(label));
            const QImage shot = label->grab().toImage();
            const Reading r = read(shot, shot.rect().adjusted(2, 2, -2, -2));
            QVERIFY2(r.contrast >= 4.5, qPrintable(QStringLiteral("the %1 theme's tooltip: %2 on %3")
                                                       .arg(dark ? "dark" : "light", hex(r.ink), hex(r.ground))));
            QToolTip::hideText();
            QTRY_VERIFY(shownTooltip() == nullptr);
        }
    }

    /// What was typed into the fields of every page is there after a change
    /// of theme, in the same fields.
    void typedTextSurvivesTheChange_data() { pages(false); }

    void typedTextSurvivesTheChange() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        const PageContext ctx = contextFor(kind, shown);
        QWidget* page = PageRegistry::instance().build(ctx);
        std::unique_ptr<QWidget> window(m_fixture.window(page, kWidth, kHeight));
        PageLeaver(m_fixture).settle();
        QVERIFY(waitSettled(window.get()));

        QList<std::pair<QPointer<QWidget>, QString>> typed;
        int n = 0;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->isEnabled()) {
                continue;
            }
            if (auto* line = qobject_cast<QLineEdit*>(w); line != nullptr && !line->isReadOnly() &&
                                                          qobject_cast<QComboBox*>(line->parentWidget()) == nullptr) {
                line->setFocus();
                QTest::keyClicks(line, QString::number(41 + n++));
                typed.append({line, line->text()});
            } else if (auto* text = qobject_cast<QPlainTextEdit*>(w); text != nullptr && !text->isReadOnly()) {
                text->setFocus();
                QTest::keyClicks(text, QStringLiteral("Fragile, keep upright"));
                typed.append({text, text->toPlainText()});
            }
        }
        if (typed.isEmpty()) {
            QSKIP("nothing to type into on this page");
        }
        QVERIFY(waitSettled(window.get()));
        changeTheme(true);
        QVERIFY(waitSettled(window.get()));
        for (const auto& [field, text] : typed) {
            QVERIFY2(field, qPrintable(QStringLiteral("a field holding \"%1\" was built again").arg(text)));
            const auto* line = qobject_cast<QLineEdit*>(field.data());
            QCOMPARE(line != nullptr ? line->text() : qobject_cast<QPlainTextEdit*>(field.data())->toPlainText(), text);
        }
    }

private:
    /// Switches the theme with its blend, as the user does, and waits for
    /// the blend's end and the events it posted.
    void changeTheme(bool dark) {
        ThemeController* theme = ThemeController::instance();
        QSignalSpy done(theme, &ThemeController::themeChanged);
        theme->setMode(dark ? ThemeMode::dark : ThemeMode::light);
        QVERIFY(theme->animating());
        QTRY_VERIFY(!theme->animating());
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.front().front().toBool(), dark);
    }

    /// A window of the test's size holding the page of `ctx` under the
    /// shell's top bar, which shows the title of the page's section. As in
    /// the shell, the bar first sees the window at its size before it is
    /// given one (640 px), then at the test's size.
    QWidget* titled(const PageContext& ctx, int kind) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new TopBar;
        TopBar::State state;
        state.title = sectionTitleOf(kind);
        state.businessName = QStringLiteral("Kampala Hardware");
        state.windowWidth = 640;
        bar->setState(state);
        column->addWidget(bar);
        column->addWidget(PageRegistry::instance().build(ctx), 1);
        QWidget* window = m_fixture.window(holder, kWidth, kHeight);
        state.windowWidth = kWidth;
        bar->setState(state);
        return window;
    }


    /// The shown widget under `root` whose text is `text`.
    static QWidget* shownWidget(QWidget* root, const QString& text) {
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (w->isVisible() && shownText(w) == text) {
                return w;
            }
        }
        return nullptr;
    }

    /// Each widget's text stands out from its ground, and the ground is of
    /// the theme shown, except on the `inverted` ones (filled in the other
    /// theme's colour on purpose).
    void expectReadable(const QImage& shot, QWidget* window, const QList<QWidget*>& widgets, bool dark,
                        const QList<QWidget*>& inverted = {}) {
        QStringList faults;
        for (QWidget* w : widgets) {
            QVERIFY(w != nullptr);
            const Reading r = read(shot, seenBox(w, window).adjusted(2, 2, -2, -2));
            const QString name = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), shownText(w));
            if (r.contrast < 2) {
                faults.append(QStringLiteral("%1: %2 on %3").arg(name, hex(r.ink), hex(r.ground)));
            }
            if (!inverted.contains(w) && r.darkGround() != dark) {
                faults.append(QStringLiteral("%1: ground %2 in the %3 theme").arg(name, hex(r.ground),
                                                                                   dark ? "dark" : "light"));
            }
        }
        if (!faults.isEmpty()) {
            keep(shot, QImage(), QString::fromLatin1(QTest::currentTestFunction()));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    /// Keeps the pictures of a failure where VELTMARK_TEST_WORK_DIR points.
    static void keep(const QImage& shot, const QImage& expected, const QString& name) {
        const QString dir = qEnvironmentVariable("VELTMARK_TEST_WORK_DIR");
        if (dir.isEmpty()) {
            return;
        }
        QString file = name;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        shot.save(QDir(dir).filePath(QStringLiteral("theme-%1.png").arg(file)));
        if (!expected.isNull()) {
            expected.save(QDir(dir).filePath(QStringLiteral("theme-%1-expected.png").arg(file)));
        }
    }

    void pages(bool bothWays = true) {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("toDark");
        const auto add = [&](int kind, const QString& shown, const QString& name) {
            QTest::newRow(qPrintable(name + QStringLiteral(", to dark"))) << kind << shown << true;
            if (bothWays) {
                QTest::newRow(qPrintable(name + QStringLiteral(", to light"))) << kind << shown << false;
            }
        };
        forEachPage(add);
    }

    PageContext contextFor(int kind, const QString& shown) const {
        PageContext ctx = m_fixture.context();
        ctx.isOwner = true;
        return pageContext(ctx, kind, shown,
                           {m_item, m_sale, m_customer, m_supplier, m_purchase, m_transaction, m_employee, m_restock,
                            m_invoice, m_quotation});
    }

    SalesFixture m_fixture;
    QString m_item;
    QString m_otherItem;
    QString m_sale;
    QString m_customer;
    QString m_supplier;
    QString m_purchase;
    QString m_transaction;
    QString m_employee;
    QString m_restock;
    QString m_invoice;
    QString m_quotation;
};

QTEST_MAIN(ThemeChangeTest)
#include "theme_change_test.moc"
