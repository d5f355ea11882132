// Pictures of pages at 1366 x 768, from real data on the real server, each
// beside the same page opened in the theme it was changed to and scrolled
// or focused the same way: a stock item whose restocks make its detail
// scroll, scrolled to its bottom (its movement log), light to dark
// (stock/item-scrolled-*); the dashboard of a business with sales and
// purchase orders, scrolled to its bottom, dark to light
// (dashboard/scrolled-*); a sale with payments, scrolled to its payment
// ledger, light to dark (pos/sale-detail-scrolled-*); and the settings on
// Business Profile, its entry in the section list focused with the keyboard,
// dark to light (settings/business-profile-*). The first of each pair is
// changed while open, with the theme's blend run to its end.

#include "app/app_pages.hpp"
#include "app/core/backend/api_frame.hpp"
#include "app/pos/ui/pages/testing/sales_fixture.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/tests/sample_records.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QAbstractItemView>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace {

/// The page's own scroll area: the tallest one shown that has somewhere to
/// scroll (a list inside the page is not it).
QScrollArea* pageScroll(QWidget* page) {
    QScrollArea* tallest = nullptr;
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
        if (area->isVisible() && area->verticalScrollBar()->maximum() > 0 &&
            (tallest == nullptr || area->height() > tallest->height())) {
            tallest = area;
        }
    }
    return tallest;
}

} // namespace

class ThemeScrollScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scrolledAndFocusedPagesAfterThemeChange();
    void cleanupTestCase();

private:
    /// The page `ctx` names, as the shell shows it, at the window's size,
    /// its loads come and settled.
    QWidget* open(PageContext ctx);
    /// Saves `after` (the page opened in the other theme, `place` done, then
    /// pictured after the change to `dark`) and `built` (opened in it, the
    /// same `place` done).
    void savePair(const PageContext& ctx, const std::function<void(QWidget*)>& place, bool dark, const QString& after,
                  const QString& built);
    void save(const QImage& image, const QString& name);

    SalesFixture m_fixture;
    QTemporaryDir m_temp;
    QString m_dir;
};

void ThemeScrollScreenshotTest::initTestCase() {
    QString error;
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    QVERIFY2(m_fixture.start(&error), qPrintable(error));
    m_dir = VirtualScreen::screenshotDir().isEmpty() ? m_temp.path() : VirtualScreen::screenshotDir();
    registerAppPages(PageRegistry::instance());
    // A focused entry's ring and a field's cursor drawn steadily in both pictures.
    QApplication::setCursorFlashTime(0);
}

void ThemeScrollScreenshotTest::cleanupTestCase() {
    ThemeController::instance()->setMode(ThemeMode::light, false);
}

QWidget* ThemeScrollScreenshotTest::open(PageContext ctx) {
    ctx.standalone = false;
    ctx.isOwner = true;
    QWidget* page = PageRegistry::instance().build(ctx);
    page->move(0, 0);
    page->resize(1366, 768);
    page->show();
    page->activateWindow();
    if (!QTest::qWaitForWindowActive(page) || !QTest::qWaitFor([] { return api::callsInFlight() == 0; }, kEventWaitMs) ||
        !waitSettled(page)) {
        delete page;
        return nullptr;
    }
    return page;
}

void ThemeScrollScreenshotTest::save(const QImage& image, const QString& name) {
    QVERIFY2(!image.isNull(), qPrintable(name + QStringLiteral(" never settled")));
    const QString path = QDir(m_dir).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(image.save(path));
}

void ThemeScrollScreenshotTest::savePair(const PageContext& ctx, const std::function<void(QWidget*)>& place, bool dark,
                                         const QString& after, const QString& built) {
    ThemeController* theme = ThemeController::instance();
    theme->setMode(dark ? ThemeMode::light : ThemeMode::dark, false);
    std::unique_ptr<QWidget> changed(open(ctx));
    QVERIFY2(changed != nullptr, qPrintable(after + QStringLiteral(": its load never came")));
    place(changed.get());
    QVERIFY(waitSettled(changed.get()));
    theme->setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QVERIFY(theme->animating());
    QTRY_VERIFY(!theme->animating());
    QVERIFY(QTest::qWaitFor([] { return api::callsInFlight() == 0; }, kEventWaitMs));
    const QImage changedShot = grabSettled(changed.get());
    changed.reset();
    std::unique_ptr<QWidget> fresh(open(ctx));
    QVERIFY2(fresh != nullptr, qPrintable(built + QStringLiteral(": its load never came")));
    place(fresh.get());
    const QImage builtShot = grabSettled(fresh.get());
    QCOMPARE(changedShot.size(), QSize(1366, 768));
    QCOMPARE(builtShot.size(), changedShot.size());
    save(changedShot, after);
    save(builtShot, built);
}

void ThemeScrollScreenshotTest::scrolledAndFocusedPagesAfterThemeChange() {
    const RealBackend::Owner& owner = m_fixture.owner();
    const StockApiClient& stock = AppClients::instance().stock;
    const QString drill = m_fixture.createItem(owner, QStringLiteral("Cordless drill"), 185000);
    const QString bits = m_fixture.createItem(owner, QStringLiteral("Masonry bits, set of 5"), 42000);
    const QString cement = m_fixture.createItem(owner, QStringLiteral("Cement, 50 kg bag"), 38000);
    const QString level = m_fixture.createItem(owner, QStringLiteral("Spirit level 120 cm"), 64000);
    // Restocks enough that the drill's detail scrolls.
    for (int i = 1; i <= 12; ++i) {
        StockRestockDraft restock;
        restock.quantity = 4 + i;
        restock.costPrice = 90000 + 1500 * i;
        restock.sellingPrice = 185000;
        restock.notes = QStringLiteral("Delivery %1").arg(i);
        run(stock.restockItem(owner.token, owner.businessId, restock, drill));
    }
    // Sales, one of them paid in parts, and purchase orders for the dashboard.
    const QString sale = m_fixture
                             .createSale(owner,
                                         {{drill, QStringLiteral("Cordless drill"), 2, 185000},
                                          {bits, QStringLiteral("Masonry bits, set of 5"), 3, 42000},
                                          {cement, QStringLiteral("Cement, 50 kg bag"), 10, 38000},
                                          {level, QStringLiteral("Spirit level 120 cm"), 1, 64000}},
                                         QStringLiteral("Okello Construction"), QStringLiteral("0772 410 118"),
                                         {{QStringLiteral("Cash"), 300000},
                                          {QStringLiteral("Mobile Money"), 250000},
                                          {QStringLiteral("Bank Transfer"), 180000}})
                             .id;
    m_fixture.createSale(owner, {{cement, QStringLiteral("Cement, 50 kg bag"), 25, 38000}}, QStringLiteral("Amina"),
                         QStringLiteral("0701 000 000"), {{QStringLiteral("Cash"), 950000}});
    m_fixture.createSale(owner, {{level, QStringLiteral("Spirit level 120 cm"), 2, 64000}}, QString(), QString(),
                         {{QStringLiteral("Mobile Money"), 128000}});
    const SupplierDraft supplier = sampleSupplier();
    run(AppClients::instance().suppliers.createSupplier(owner.token, owner.businessId, supplier));
    const std::pair<QString, double> orders[] = {{QStringLiteral("LTW-2231"), 6}, {QStringLiteral("LTW-2240"), 20}};
    for (const auto& [reference, quantity] : orders) {
        PurchaseDraft order;
        order.supplierName = supplier.name;
        order.reference = reference;
        order.status = QStringLiteral("Ordered");
        order.paymentStatus = QStringLiteral("Partial");
        order.items = {{cement, QStringLiteral("Cement, 50 kg bag"), QStringLiteral("Veltmark"), QStringLiteral("Building"),
                        QStringLiteral("bulk"), quantity, 30000}};
        order.payments = {{QDateTime::currentDateTime(), QStringLiteral("Cash"), QStringLiteral("RCPT-9"), 60000}};
        run(AppClients::instance().purchasing.createPurchase(owner.token, owner.businessId, order));
    }

    // Scrolled to the bottom: the page scrolls, and is shown at its end.
    const auto toBottom = [](QWidget* page) {
        QScrollArea* area = pageScroll(page);
        QVERIFY2(area != nullptr, "the page does not scroll");
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    };
    PageContext item = m_fixture.context();
    item.kind = PageKind::ShowStockPage;
    item.recordId = drill;
    savePair(item, toBottom, true, QStringLiteral("stock/item-scrolled-after-theme-change.png"),
             QStringLiteral("stock/item-scrolled-dark.png"));

    PageContext dashboard = m_fixture.context();
    dashboard.kind = PageKind::DashboardPage;
    savePair(dashboard, toBottom, false, QStringLiteral("dashboard/scrolled-after-theme-change.png"),
             QStringLiteral("dashboard/scrolled-light.png"));

    PageContext saleDetail = m_fixture.context();
    saleDetail.kind = PageKind::NewSalePage;
    saleDetail.showHistory = true;
    saleDetail.viewSaleId = sale;
    savePair(saleDetail, toBottom, true, QStringLiteral("pos/sale-detail-scrolled-after-theme-change.png"),
             QStringLiteral("pos/sale-detail-scrolled-dark.png"));

    // Business Profile's entry focused from the keyboard.
    PageContext settings = m_fixture.context();
    settings.kind = PageKind::SettingsPage;
    settings.section = SettingsSection::businessProfile;
    savePair(
        settings,
        [](QWidget* page) {
            QPushButton* entry = nullptr;
            for (QPushButton* button : page->findChildren<QPushButton*>(QStringLiteral("sideEntry"))) {
                if (button->isVisible() && button->text() == QLatin1String("Business Profile")) {
                    entry = button;
                }
            }
            QVERIFY2(entry != nullptr, "no entry of Business Profile");
            entry->setFocus(Qt::TabFocusReason);
            QVERIFY(entry->hasFocus());
        },
        false, QStringLiteral("settings/business-profile-after-theme-change.png"),
        QStringLiteral("settings/business-profile-light.png"));
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        AppFonts::load();
        ThemeScrollScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "theme_scroll_screenshot_test.moc"
