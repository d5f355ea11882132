// A change of theme as the user makes it, with its 200 ms blend, against the
// real server. Once the blend has ended, what is shown draws in the new
// theme: each page (under the shell's title, with a real record loaded on
// the pages of one record, the documents page on an invoice and a quotation
// made through the server and on the form of the invoice, every settings
// section, a new purchase order with two lines), the till's dialogs, the
// sign-in page and the export toast are pictured after the change (a page
// also whole below its view) and compared pixel for pixel, and part by part
// for place and size, with the same built in that theme from the start and
// focused and scrolled as it was (the focus on the same widget); the
// named parts of the till, the stock list and the settings navigation are
// read for readable text on a background of the new theme. A tooltip,
// grabbed in each theme, is readable. What the user typed into a form (the
// till's amount paid, every field of every page) is still there. The same
// context handed to a page again, by hand and by the shell after its read of
// the business's settings, leaves it as it was: no request, the same focus,
// scroll and picture.

#include "app/app_pages.hpp"
#include "app/core/backend/api_frame.hpp"
#include "app/dashboard/ui/date_range_picker.hpp"
#include "app/core/auth/ui/pages/auth_page.hpp"
#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/customer_dialog.hpp"
#include "app/pos/ui/pages/sale/custom_order_form.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/date_pickers.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/pos/ui/pages/sale/serial_dialog.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/shell/top_bar.hpp"
#include "app/purchasing/ui/pages/purchase_form_page.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/product_picture.hpp"
#include "app/tests/every_page.hpp"
#include "app/tests/page_leaver.hpp"
#include "app/tests/sample_records.hpp"
#include "app/tests/support/settled_shot.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QHash>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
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

/// Which pixels of two pictures of one page differ, pixel by pixel: empty
/// when none does, else how many, the box they lie in and the colours of
/// the first of them (as drawn, and as built).
QString pixelFault(const QImage& shot, const QImage& expected) {
    if (shot.size() != expected.size()) {
        return QStringLiteral("%1 x %2, built %3 x %4")
            .arg(shot.width())
            .arg(shot.height())
            .arg(expected.width())
            .arg(expected.height());
    }
    const QImage a = shot.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    qint64 differ = 0;
    QRect box;
    QPoint first;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (rowA[x] != rowB[x]) {
                if (differ++ == 0) {
                    first = QPoint(x, y);
                }
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (differ == 0) {
        return {};
    }
    return QStringLiteral("%1 pixels differ, within %2,%3 %4 x %5 (at %6,%7: %8, built %9)")
        .arg(differ)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height())
        .arg(first.x())
        .arg(first.y())
        .arg(hex(a.pixel(first)), hex(b.pixel(first)));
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
        // A focused field's cursor drawn steadily: both pictures of a page show it alike.
        QApplication::setCursorFlashTime(0);
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
        registerAppPages(PageRegistry::instance());
        const RealBackend::Owner& owner = m_fixture.owner();
        // With a picture: the stock item form shows it with its remove button.
        StockItemDraft drill;
        drill.name = QStringLiteral("Cordless drill");
        drill.category = QStringLiteral("General");
        drill.costPrice = 92500;
        drill.sellingPrice = 185000;
        drill.quantity = 1000;
        drill.imageName = QStringLiteral("drill.png");
        drill.imageData = productPicture(QColor(0x3B, 0x82, 0xF6));
        m_item = run(AppClients::instance().stock.createItem(owner.token, owner.businessId, drill)).id;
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

    /// The till's dialogs (the serial dialog of an item with serials, the
    /// customer dialog), the history's and the dashboard's date ranges, the
    /// sign-in page and the export toast, open while the theme changes
    /// either way, draw pixel for pixel as the same ones opened in the new
    /// theme.
    void dialogsAfterTheChange() {
        PageContext ctx = m_fixture.context();
        ctx.kind = PageKind::NewSalePage;
        std::unique_ptr<QWidget> sale(m_fixture.window(PageRegistry::instance().build(ctx), kWidth, kHeight));
        till::TillController* c = sale->findChild<till::PosTerminal*>()->controller();
        QTRY_VERIFY(!c->loadingProducts() && !c->catalogue().loading() && !c->loadingTemplates());
        HeldToasts held;
        // Each opened: the window that holds it and the part pictured.
        using Opened = std::pair<std::unique_ptr<QWidget>, QWidget*>;
        const auto dialog = [](QDialog* d) {
            d->setAttribute(Qt::WA_DontShowOnScreen);
            d->open();
            return Opened(d, d);
        };
        const std::vector<std::pair<const char*, std::function<Opened()>>> cases{
            {"the serial dialog",
             [&] {
                 return dialog(new till::SerialSelectionDialog(
                     QStringLiteral("Cordless drill"),
                     {QStringLiteral("SN-1001"), QStringLiteral("SN-1002"), QStringLiteral("SN-1003")}));
             }},
            {"the customer dialog", [&] { return dialog(new till::CustomerDialog(c)); }},
            {"the history's date range", [&] { return dialog(new sales::DateRangeDialog(std::nullopt, nullptr)); }},
            {"the dashboard's date range",
             [&] {
                 return dialog(new dashboard::DateRangePicker(dashboard::RangeSelection{QDate(2026, 5, 4), QDate(2026, 5, 14)}));
             }},
            {"the sign-in page",
             [&] {
                 QWidget* w = m_fixture.window(new AuthPage(AppClients::instance().auth, {}), kWidth, kHeight);
                 return Opened(w, w);
             }},
            {"the export toast",
             [&] {
                 QWidget* host = m_fixture.window(new QWidget, 800, 300);
                 auto* toast = new ExportToastBanner(host, QStringLiteral("CSV"));
                 toast->complete(QStringLiteral("/home/shop/Documents/stock-2024-05-14.csv"));
                 toast->show();
                 return Opened(host, toast);
             }},
        };
        const auto openAll = [&] {
            std::vector<Opened> opened;
            for (const auto& [name, open] : cases) {
                opened.push_back(open());
            }
            PageLeaver(m_fixture).settle();
            return opened;
        };
        QStringList faults;
        for (const bool dark : {true, false}) {
            ThemeController::instance()->setMode(dark ? ThemeMode::light : ThemeMode::dark, false);
            const std::vector<Opened> before = openAll();
            for (const Opened& o : before) {
                QVERIFY(waitSettled(o.first.get()));
            }
            changeTheme(dark);
            const std::vector<Opened> fresh = openAll();
            for (std::size_t i = 0; i < cases.size(); ++i) {
                QVERIFY(waitSettled(before[i].first.get()));
                QVERIFY(waitSettled(fresh[i].first.get()));
                const QImage shot = before[i].second->grab().toImage();
                const QImage expected = fresh[i].second->grab().toImage();
                const QString what = QStringLiteral("%1, to %2").arg(QLatin1String(cases[i].first), dark ? "dark" : "light");
                if (const QString fault = pixelFault(shot, expected); !fault.isEmpty()) {
                    keep(shot, expected, what);
                    faults.append(what + QStringLiteral(": ") + fault);
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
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

    /// The shell hands its page the context again on each of its rebuilds
    /// (after a read of the business's settings, say): the settings page
    /// keeps its section list, and the entry focused with Tab keeps the focus.
    void settingsFocusWhenTheContextComesAgain() {
        PageContext ctx = m_fixture.context();
        ctx.kind = PageKind::SettingsPage;
        ctx.isOwner = true;
        auto* page = qobject_cast<SectionPage*>(PageRegistry::instance().build(ctx));
        QVERIFY(page != nullptr);
        std::unique_ptr<QWidget> window(m_fixture.window(page, kWidth, kHeight));
        PageLeaver(m_fixture).settle();
        QVERIFY(waitSettled(window.get()));
        const QPointer<QWidget> focused = focusAndScroll(window.get());
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("sideEntry"));
        page->setContext(page->context());
        QVERIFY(waitSettled(window.get()));
        const QStringList moved = focusKept(window.get(), focused, QStringLiteral("the context again"));
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral("\n"))));
    }

    /// The shell hands its page the same context again after each read of the
    /// business's settings: every page it builds (with its record, every
    /// settings section), focused by Tab and scrolled to its bottom, sends no
    /// request, keeps the focus on the same widget and each view where it
    /// was, and draws pixel for pixel as before.
    void everyPageWhenTheContextComesAgain_data() { pages(); }

    void everyPageWhenTheContextComesAgain() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        std::unique_ptr<QWidget> window(titled(contextFor(kind, shown), kind, shown));
        QVERIFY(window != nullptr);
        // The page the shell built, not one it holds inside.
        SectionPage* page = nullptr;
        for (SectionPage* candidate : window->findChildren<SectionPage*>()) {
            QWidget* above = candidate->parentWidget();
            while (above != nullptr && qobject_cast<SectionPage*>(above) == nullptr) {
                above = above->parentWidget();
            }
            if (above == nullptr) {
                page = candidate;
                break;
            }
        }
        QVERIFY(page != nullptr);
        const QWidget* focused = focusAndScroll(window.get());
        QVERIFY2(focused, "Tab put the focus nowhere in the page");
        const Held held = hold(window.get());

        page->setContext(PageContext(page->context()));
        QVERIFY(waitSettled(window.get()));

        const QStringList faults = moved(window.get(), held, QStringLiteral("the context again"));
        QTRY_COMPARE(api::callsInFlight(), 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    /// The shell itself, its settings read on the tick's tenth beat: the page
    /// it shows (the documents page on an invoice, the sales history, a sale
    /// viewed from it, the orders queue, the settings), focused by Tab and
    /// scrolled, sends nothing besides the read and stays as it was.
    void shellSettingsReadLeavesThePage() {
        const RealBackend::Owner& owner = m_fixture.owner();
        AuthBusiness business;
        business.id = owner.businessId;
        business.name = QStringLiteral("Kampala Hardware");
        business.role = QStringLiteral("owner");
        AppShellArgs args;
        args.business = std::make_shared<const AuthBusiness>(business);
        args.businessId = business.id;
        args.accessToken = owner.token;
        AppShellOptions held;
        held.tickInterval = std::chrono::hours(1);
        auto* shell = new AppShell(args, held);
        std::unique_ptr<QWidget> window(m_fixture.window(shell, kWidth, kHeight));
        const auto page = [shell] { return qobject_cast<SectionPage*>(shell->currentPage()); };
        const std::vector<std::pair<const char*, std::function<void()>>> steps{
            {"the documents page on an invoice",
             [&] {
                 shell->selectDestination(Sections::kDocuments);
                 shell->rebuildNow();
                 page()->context().onView(m_invoice);
             }},
            {"the sales history",
             [&] {
                 shell->selectDestination(Sections::kPointOfSale);
                 shell->rebuildNow();
                 page()->context().onShowHistoryChanged(true);
             }},
            {"a sale viewed from the history", [&] { page()->context().onViewSale(m_sale); }},
            {"the orders queue", [&] { page()->context().onShowOrdersChanged(true); }},
            {"the settings", [&] { shell->selectDestination(Sections::kSettings); }},
        };
        for (const auto& [name, step] : steps) {
            const QString way = QString::fromLatin1(name);
            step();
            shell->rebuildNow();
            PageLeaver(m_fixture).settle();
            QVERIFY(waitSettled(window.get()));
            QVERIFY2(focusAndScroll(window.get()), qPrintable(way + QStringLiteral(": Tab put the focus nowhere")));
            const Held before = hold(window.get());
            const int ended = shell->settingsLoadsEnded();
            for (int beat = 0; beat < 10; ++beat) {
                shell->tickForTesting();
            }
            QTRY_COMPARE(shell->settingsLoadsEnded(), ended + 1);
            QVERIFY(waitSettled(window.get()));
            const QStringList faults = moved(window.get(), before, way, 1);
            QTRY_COMPARE(api::callsInFlight(), 0);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
        }
    }

    /// Every page the shell builds (with its record or its lines, and every
    /// settings section), with the focus moved into it by Tab and each of its
    /// views scrolled to the bottom, after a change from light to dark and
    /// one from dark to light, keeps the focus on the same widget and draws
    /// pixel for pixel as the same page built in that theme, focused and
    /// scrolled the same way, what lies below its view included, each part
    /// in the same place and size; and what was typed into its fields is
    /// still there after a change, in the same fields. The page built in
    /// light is the one changed to dark, and the one built in dark the one
    /// changed to light: two pages built for both ways.
    void everyPageAfterTheChange_data() { pages(); }

    void everyPageAfterTheChange() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        const PageContext ctx = contextFor(kind, shown);
        ThemeController::instance()->setMode(ThemeMode::light, false);
        std::unique_ptr<QWidget> first(titled(ctx, kind, shown));
        QVERIFY(first != nullptr);
        const QPointer<QWidget> firstFocus = focusAndScroll(first.get());
        QVERIFY2(firstFocus, "Tab put the focus nowhere in the page");
        const Picture light = picture(first.get());
        QVERIFY(!light.parts.isEmpty());
        changeTheme(true);
        QVERIFY(waitSettled(first.get()));
        QStringList stale = focusKept(first.get(), firstFocus, QStringLiteral("to dark"));
        const Picture toDark = picture(first.get());
        first->hide();
        std::unique_ptr<QWidget> second(titled(ctx, kind, shown));
        QVERIFY(second != nullptr);
        const QPointer<QWidget> secondFocus = focusAndScroll(second.get());
        QVERIFY2(secondFocus, "Tab put the focus nowhere in the page");
        const Picture dark = picture(second.get());
        first.reset();
        changeTheme(false);
        QVERIFY(waitSettled(second.get()));
        stale += focusKept(second.get(), secondFocus, QStringLiteral("to light"));
        const Picture toLight = picture(second.get());
        stale += compare(toDark, dark, QStringLiteral("to dark")) + compare(toLight, light, QStringLiteral("to light"));
        QVERIFY2(stale.isEmpty(), qPrintable(stale.mid(0, 16).join(QStringLiteral("\n"))));

        // Typed into each field, from light to dark.
        QList<std::pair<QPointer<QWidget>, QString>> typed;
        int n = 0;
        for (QWidget* w : second->findChildren<QWidget*>()) {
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
            return;
        }
        QVERIFY(waitSettled(second.get()));
        changeTheme(true);
        QVERIFY(waitSettled(second.get()));
        for (const auto& [field, text] : typed) {
            QVERIFY2(field, qPrintable(QStringLiteral("a field holding \"%1\" was built again").arg(text)));
            const auto* line = qobject_cast<QLineEdit*>(field.data());
            QCOMPARE(line != nullptr ? line->text() : qobject_cast<QPlainTextEdit*>(field.data())->toPlainText(), text);
        }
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

    /// As a user does before the change: the window active, Tab pressed
    /// until the focus is in the page (past the shell's top bar), then every
    /// view that holds more than it shows scrolled to its bottom (after the
    /// Tab, which scrolls a focused part into view). Gives the focused
    /// widget, null when Tab reaches none in the page.
    static QWidget* focusAndScroll(QWidget* window) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window, kEventWaitMs)) {
            return nullptr;
        }
        const auto* bar = window->findChild<TopBar*>();
        const auto inPage = [&] {
            QWidget* focused = window->focusWidget();
            return focused != nullptr && focused != window && (bar == nullptr || !bar->isAncestorOf(focused));
        };
        // Past the frames that scroll a page to the first part the user
        // works with; a page without one keeps the first frame.
        QWidget* firstInPage = nullptr;
        for (int presses = 0; presses < 64; ++presses) {
            QWidget* focused = window->focusWidget();
            QTest::keyClick(focused != nullptr ? focused : window, Qt::Key_Tab);
            focused = window->focusWidget();
            if (!inPage()) {
                continue;
            }
            if (qobject_cast<QScrollArea*>(focused) == nullptr) {
                break;
            }
            if (focused == firstInPage) {
                break;
            }
            if (firstInPage == nullptr) {
                firstInPage = focused;
            }
        }
        if (!inPage() || !waitSettled(window)) {
            return nullptr;
        }
        // A view laid out anew once scrolled may grow: scrolled again until
        // each rests at its bottom.
        for (int round = 0; round < 8; ++round) {
            bool moved = false;
            for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
                QScrollBar* scroll = area->verticalScrollBar();
                if (area->isVisible() && scroll->maximum() > 0 && scroll->value() != scroll->maximum()) {
                    scroll->setValue(scroll->maximum());
                    moved = true;
                }
            }
            if (!moved) {
                break;
            }
            if (!waitSettled(window)) {
                return nullptr;
            }
        }
        return window->focusWidget();
    }

    /// What the user has of a window: the focused widget, where each view
    /// is scrolled, the picture, and the requests sent so far.
    struct Held {
        QPointer<QWidget> focused;
        QList<std::pair<QPointer<QAbstractScrollArea>, QPoint>> views;
        QImage shot;
        int sent = 0;
    };

    static QPoint scrolledTo(const QAbstractScrollArea* area) {
        return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
    }

    static Held hold(QWidget* window) {
        Held held{window->focusWidget(), {}, window->grab().toImage(), api::callsSent()};
        for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
            if (area->isVisible()) {
                held.views.append({area, scrolledTo(area)});
            }
        }
        return held;
    }

    /// What changed since `held` besides the `requests` expected, as faults
    /// named after `way`.
    static QStringList moved(QWidget* window, const Held& held, const QString& way, int requests = 0) {
        QStringList faults = focusKept(window, held.focused, way);
        if (const int sent = api::callsSent() - held.sent; sent != requests) {
            faults.append(QStringLiteral("%1: %2 requests sent, %3 expected").arg(way).arg(sent).arg(requests));
        }
        for (const auto& [area, at] : held.views) {
            if (!area) {
                faults.append(way + QStringLiteral(": a view was deleted"));
            } else if (const QPoint now = scrolledTo(area); now != at) {
                faults.append(QStringLiteral("%1: %2 %3 scrolled from %4,%5 to %6,%7")
                                  .arg(way, QString::fromLatin1(area->metaObject()->className()), area->objectName())
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(now.x())
                                  .arg(now.y()));
            }
        }
        if (const QString fault = pixelFault(window->grab().toImage(), held.shot); !fault.isEmpty()) {
            faults.append(way + QStringLiteral(": ") + fault);
        }
        return faults;
    }

    /// The widget focused before the change (`before`) still has the focus
    /// after it, the same widget; else a fault named after `way`.
    static QStringList focusKept(QWidget* window, const QPointer<QWidget>& before, const QString& way) {
        if (!before) {
            return {way + QStringLiteral(": the focused widget was deleted")};
        }
        QWidget* now = window->focusWidget();
        if (now != before.data() || QApplication::focusWidget() != before.data()) {
            const auto name = [](const QWidget* w) {
                return w == nullptr ? QStringLiteral("nothing")
                                    : QStringLiteral("%1 \"%2\" (%3)")
                                          .arg(QString::fromLatin1(w->metaObject()->className()), shownText(w), w->objectName());
            };
            return {QStringLiteral("%1: the focus moved from %2 to %3").arg(way, name(before.data()), name(now))};
        }
        return {};
    }

    /// A window of the test's size holding the page of `ctx` under the
    /// shell's top bar, which shows the title of the page's section. As in
    /// the shell, the bar first sees the window at its size before it is
    /// given one (640 px), then at the test's size. The page's load has
    /// come, and a new purchase order asked with two lines has them.
    QWidget* titled(const PageContext& ctx, int kind, const QString& shown) {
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
        PageLeaver(m_fixture).settle();
        if (shown == QLatin1String(kTwoLines)) {
            auto* form = window->findChild<PurchaseFormPage*>();
            while (form != nullptr && form->lines().size() < 2) {
                form->addItem();
            }
            if (form == nullptr || form->lines().size() != 2) {
                delete window;
                return nullptr;
            }
        }
        return waitSettled(window) ? window : (delete window, nullptr);
    }

    /// A settled window's picture, where each of its parts lies, and the
    /// whole content of each scroll area that holds more than it shows.
    struct Picture {
        QImage shot;
        QHash<QString, QRect> parts;
        QList<QImage> scrolled;
    };

    /// Each part that shows text, and each larger frame, of `window`; what
    /// lies beyond a scroll area's view is drawn too, without scrolling it.
    static Picture picture(QWidget* window) {
        Picture picture{window->grab().toImage(), {}, {}};
        for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
            QWidget* content = area->widget();
            if (area->isVisible() && content != nullptr && content->height() > area->viewport()->height()) {
                // As it shows on its view: its own ground only where it paints one.
                QImage whole(content->size(), QImage::Format_ARGB32_Premultiplied);
                whole.fill(Qt::transparent);
                content->render(&whole, QPoint(), QRegion(), QWidget::DrawChildren);
                picture.scrolled.append(whole);
            }
        }
        QHash<QString, int> seen;
        for (QWidget* w : window->findChildren<QWidget*>()) {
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
            picture.parts.insert(key(w, seen), seenBox(w, window));
        }
        return picture;
    }

    /// What differs between a page changed to a theme and the same page
    /// built in it: parts out of place, then the pixels drawn otherwise, as
    /// faults named after `way`. The pictures are kept when any differ.
    QStringList compare(const Picture& changed, const Picture& built, const QString& way) const {
        QStringList stale;
        int found = 0;
        for (auto part = changed.parts.cbegin(); part != changed.parts.cend(); ++part) {
            const auto twin = built.parts.constFind(part.key());
            if (twin == built.parts.cend()) {
                continue;
            }
            ++found;
            if (part.value() != twin.value()) {
                stale.append(QStringLiteral("%1: %2 at %3,%4 %5 x %6, built so at %7,%8 %9 x %10")
                                 .arg(way, part.key())
                                 .arg(part.value().x())
                                 .arg(part.value().y())
                                 .arg(part.value().width())
                                 .arg(part.value().height())
                                 .arg(twin.value().x())
                                 .arg(twin.value().y())
                                 .arg(twin.value().width())
                                 .arg(twin.value().height()));
            }
        }
        if (found * 2 < changed.parts.size()) {
            stale.append(QStringLiteral("%1: %2 of %3 parts found built").arg(way).arg(found).arg(changed.parts.size()));
        }
        const QString tag = QString::fromLatin1(QTest::currentDataTag()) + QLatin1Char(' ') + way;
        if (const QString fault = pixelFault(changed.shot, built.shot); !fault.isEmpty()) {
            stale.append(way + QStringLiteral(": ") + fault);
            keep(changed.shot, built.shot, tag);
        }
        if (changed.scrolled.size() != built.scrolled.size()) {
            stale.append(QStringLiteral("%1: %2 scrolled contents, built %3")
                             .arg(way)
                             .arg(changed.scrolled.size())
                             .arg(built.scrolled.size()));
        }
        for (qsizetype i = 0; i < std::min(changed.scrolled.size(), built.scrolled.size()); ++i) {
            if (const QString fault = pixelFault(changed.scrolled[i], built.scrolled[i]); !fault.isEmpty()) {
                stale.append(QStringLiteral("%1, scrolled content %2 whole: %3").arg(way).arg(i).arg(fault));
                keep(changed.scrolled[i], built.scrolled[i], tag + QStringLiteral(" scrolled %1").arg(i));
            }
        }
        return stale;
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

    static constexpr const char* kTwoLines = "two lines";

    /// One row a page: every page of forEachPage, each settings section
    /// besides the first, and a new purchase order with two lines.
    void pages() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        forEachPage([](int kind, const QString& shown, const QString& name) {
            QTest::newRow(qPrintable(name)) << kind << shown;
        });
        for (int section = int(SettingsSection::drivers); section <= int(SettingsSection::dangerZone); ++section) {
            QTest::newRow(qPrintable(QStringLiteral("SettingsPage, %1").arg(settingsSectionLabel(SettingsSection(section)))))
                << int(PageKind::SettingsPage) << QString::number(section);
        }
        QTest::newRow("NewPurchasePage, two lines") << int(PageKind::NewPurchasePage) << QString::fromLatin1(kTwoLines);
    }

    PageContext contextFor(int kind, const QString& shown) const {
        PageContext ctx = m_fixture.context();
        ctx.isOwner = true;
        if (kind == int(PageKind::SettingsPage) && !shown.isEmpty()) {
            ctx.section = SettingsSection(shown.toInt());
        }
        return pageContext(ctx, kind, kind == int(PageKind::SettingsPage) ? QString() : shown,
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
