// Pictures of the app's window at 1366 x 768, from real data on the real
// server, just after the user switched from the light to the dark theme
// through "Toggle Theme" (with its blend, run to its end): the till with the
// cart open and an amount typed (pos/till-after-theme-change.png) and the
// stock list (stock/list-after-theme-change.png).

#include "app/app_pages.hpp"
#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/ui/pages/stock_page.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/product_picture.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest/QtTest>

class ThemeChangeScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void screenshotsAfterThemeChange();

private:
    QString item(const QString& name, const QString& category, double quantity, double price, const QColor& colour);
    void save(const QImage& image, const QString& name);
    /// "Toggle Theme" as the user chooses it, and the blend run to its end.
    void toggleToDark(VeltmarkApp& window);

    RealBackend::Owner m_owner;
    QString m_dir;
};

QString ThemeChangeScreenshotTest::item(const QString& name, const QString& category, double quantity, double price,
                                        const QColor& colour) {
    StockItemDraft draft;
    draft.name = name;
    draft.category = category;
    draft.brand = QStringLiteral("Veltmark");
    draft.quantity = quantity;
    draft.costPrice = price * 0.7;
    draft.sellingPrice = price;
    draft.lowStockThreshold = 5;
    draft.imageName = name + QStringLiteral(".png");
    draft.imageData = productPicture(colour);
    return run(StockApiClient().createItem(m_owner.token, m_owner.businessId, draft)).id;
}

void ThemeChangeScreenshotTest::save(const QImage& image, const QString& name) {
    QVERIFY2(!image.isNull(), qPrintable(name + QStringLiteral(" never settled")));
    const QString path = QDir(m_dir).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(image.save(path));
}

void ThemeChangeScreenshotTest::toggleToDark(VeltmarkApp& window) {
    ThemeController* theme = ThemeController::instance();
    QVERIFY(!theme->effectiveDark());
    window.toggleTheme();
    QVERIFY(theme->animating());
    QTRY_VERIFY(!theme->animating());
    QVERIFY(theme->effectiveDark());
}

void ThemeChangeScreenshotTest::screenshotsAfterThemeChange() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    TestHome home;
    BackendProcessManager::resetForTesting();
    RealBackend backend(home);
    QString error;
    QVERIFY2(backend.start(&error), qPrintable(error));
    m_owner = backend.createMember(QStringLiteral("shop@example.com"), QStringLiteral("Kampala Electronics"));
    QTemporaryDir temp;
    m_dir = VirtualScreen::screenshotDir().isEmpty() ? temp.path() : VirtualScreen::screenshotDir();

    const QString charger =
        item(QStringLiteral("USB-C Charger 65W"), QStringLiteral("Accessories"), 24, 85000, QColor(0x3B, 0x82, 0xF6));
    const QString cable =
        item(QStringLiteral("Braided Cable 2m"), QStringLiteral("Accessories"), 60, 15000, QColor(0xF5, 0x9E, 0x0B));
    item(QStringLiteral("Wireless Mouse"), QStringLiteral("Accessories"), 3, 45000, QColor(0x10, 0xB9, 0x81));
    const QString laptop =
        item(QStringLiteral("ThinkPad E14 Laptop"), QStringLiteral("Computers"), 5, 2850000, QColor(0x64, 0x74, 0x8B));
    item(QStringLiteral("27\" Monitor"), QStringLiteral("Computers"), 7, 980000, QColor(0x8B, 0x5C, 0xF6));
    item(QStringLiteral("Mechanical Keyboard"), QStringLiteral("Computers"), 0, 210000, QColor(0xEF, 0x44, 0x44));
    item(QStringLiteral("Bluetooth Speaker"), QStringLiteral("Audio"), 9, 120000, QColor(0xEC, 0x48, 0x99));
    item(QStringLiteral("Earbuds Pro"), QStringLiteral("Audio"), 15, 175000, QColor(0x14, 0xB8, 0xA6));

    ThemeController::instance()->setMode(ThemeMode::light, false);
    registerAppPages(PageRegistry::instance());
    AuthBusiness business;
    business.id = m_owner.businessId;
    business.name = QStringLiteral("Kampala Electronics");
    business.role = QStringLiteral("Owner");
    VeltmarkApp window(SavedSession{m_owner.token, business}, AppClients::instance().auth);
    window.move(0, 0);
    window.resize(1366, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.shell() != nullptr);
    AppShell* shell = window.shell();
    // The light theme, chosen: "Toggle Theme" then goes to the dark one.
    window.toggleTheme();
    QTRY_VERIFY(!ThemeController::instance()->animating());
    if (ThemeController::instance()->effectiveDark()) {
        window.toggleTheme();
        QTRY_VERIFY(!ThemeController::instance()->animating());
    }

    // The till with three lines, the cart open and an amount typed.
    shell->selectDestination(1);
    till::PosTerminal* terminal = nullptr;
    QTRY_VERIFY((terminal = window.findChild<till::PosTerminal*>()) != nullptr);
    till::TillController* c = terminal->controller();
    QTRY_VERIFY(!c->loadingProducts() && !c->catalogue().loading() && !c->loadingTemplates());
    c->addToCart(laptop);
    c->addToCart(cable);
    c->addToCart(cable);
    c->addToCart(charger);
    c->setCartPanelOpen(true);
    terminal->finishAnimations();
    QTRY_VERIFY(terminal->cartPanel()->totals() != nullptr);
    QLineEdit* paid = terminal->cartPanel()->totals()->amountPaidField();
    paid->setFocus();
    QTest::keyClicks(paid, QStringLiteral("3000000"));
    const QString typed = paid->text();
    // The toasts of the picks slide away before the picture.
    const auto toastShown = [&window] {
        const QList<TopToastBanner*> banners = window.findChildren<TopToastBanner*>();
        return std::any_of(banners.cbegin(), banners.cend(), [](const TopToastBanner* b) { return b->isVisible(); });
    };
    QTRY_VERIFY(!toastShown());
    toggleToDark(window);
    QCOMPARE(terminal->cartPanel()->totals()->amountPaidField()->text(), typed);
    save(grabSettled(&window), QStringLiteral("pos/till-after-theme-change.png"));

    // The stock list, after the same change from light to dark.
    window.toggleTheme();
    QTRY_VERIFY(!ThemeController::instance()->animating());
    QVERIFY(!ThemeController::instance()->effectiveDark());
    shell->selectDestination(2);
    StockPage* stock = nullptr;
    QTRY_VERIFY((stock = window.findChild<StockPage*>()) != nullptr);
    QTRY_VERIFY(!stock->loading() && stock->items().size() == 8);
    QVERIFY(waitSettled(&window));
    toggleToDark(window);
    save(grabSettled(&window), QStringLiteral("stock/list-after-theme-change.png"));
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        AppFonts::load();
        ThemeChangeScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "theme_change_screenshot_test.moc"
