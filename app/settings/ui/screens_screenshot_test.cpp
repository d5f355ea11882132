// The dashboard and the settings sections drawn from real data on the real
// back end, written as the screenshots of these screens (light theme at
// 1280 x 800 unless named otherwise): each picture must hold the page's own
// content in the theme's colours, not a spinner or a blank page. The Recent
// Sales card keeps its column heads inside it; a stored custom network
// printer reopens in the custom panel.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/dashboard/ui/dashboard_page.hpp"
#include "app/pos/api/pos_api_client.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/settings/ui/printer_selector.hpp"
#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/testing/shop_seed.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Counts the distinct colours on a grid of every third pixel in both directions, so about one
// pixel in nine is read. A picture in one flat colour gives 1, and saveImage takes a count of 20
// or less as blank.
int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

/// Whether a loading box is still on screen.
bool stillLoading(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("loading"))) {
        // isVisible is also false when a parent is hidden, so a loading box left in a hidden panel
        // does not count.
        if (w->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace

// One back end, started in initTestCase, serves the slots, and Qt Test runs them in the order
// declared. That order matters: settingsScreenshots pictures the printer stored at the start, and
// customPrinterScreenshot then overwrites it in the same shop. recentSalesScreenshot seeds a
// second shop, so its extra sale leaves the figures of the first alone.
class ScreensScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip here, like a failed check in this slot, keeps Qt Test from running the picture
        // slots, so they can count on m_backend and m_shop.
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        m_home = std::make_unique<TestHome>();
        BackendProcessManager::resetForTesting();
        m_backend = std::make_unique<RealBackend>(*m_home);
        QString error;
        QVERIFY2(m_backend->start(&error), qPrintable(error));
        m_shop = seedShop(*m_backend, QStringLiteral("owner@hardware.test"), QStringLiteral("Kampala Hardware"));
        const RealBackend::Owner& o = m_shop.owner;
        BusinessSettingsUpdate profile;
        profile.businessName = QStringLiteral("Kampala Hardware");
        profile.website = QStringLiteral("kampalahardware.example");
        profile.email = QStringLiteral("sales@kampalahardware.example");
        profile.phone = QStringLiteral("+256 772 410 118");
        profile.address = QStringLiteral("Plot 14, Nakivubo Road, Kampala");
        profile.vatEnabled = true;
        profile.vatRate = 18;
        // This address is one of networkPresets(), so initialSelectorFields leaves customNetwork
        // false for it. customPrinterScreenshot covers the other case.
        profile.receiptPrinterUrl = QStringLiteral("tcp://192.168.1.200:9100");
        profile.receiptPrinterName = QStringLiteral("POS Counter Thermal (192.168.1.200:9100)");
        profile.autoPrintReceipts = true;
        run(SettingsApiClient().updateSettings(o.token, o.businessId, profile));
        POSTemplateDraft tailoring;
        tailoring.name = QStringLiteral("Custom Cutting");
        tailoring.icon = QStringLiteral("layoutTemplate");
        tailoring.status = QStringLiteral("Active");
        tailoring.fields = {{"Length (m)", "number"}, {"Finish", "select"}, {"Delivery date", "date"}};
        run(SettingsApiClient().createPOSTemplate(o.token, o.businessId, tailoring));
        run(AuthApiClient().createApiKey(o.token, o.businessId, QStringLiteral("publishable"), QStringLiteral("Website Storefront")));
        m_dir = VirtualScreen::screenshotDir();
        // With no folder named for the pictures they go to a temporary one, which is deleted along
        // with the test object. The checks on the pictures run either way.
        if (m_dir.isEmpty()) {
            m_dir = m_temp.path();
        }
    }

    void cleanupTestCase() {
        ThemeController::instance()->setMode(ThemeMode::light, false);
        // The back end was built on the test home, so it goes first; the order of the members
        // gives the same sequence on destruction. After a skipped start both pointers are null and
        // reset does nothing.
        m_backend.reset();
        m_home.reset();
    }

    void dashboardScreenshots() {
        const struct {
            const char* file;
            int width;
            bool dark;
        } shots[] = {{"dashboard/dashboard.png", 1280, false}, {"dashboard/dashboard-compact.png", 1000, false},
                     {"dashboard/dashboard-dark.png", 1280, true}};
        for (const auto& shot : shots) {
            // The theme is set before the window exists, so the page is built in it from the
            // start. The window is local to the pass and takes its page with it before the next
            // theme is set.
            ThemeController::instance()->setMode(shot.dark ? ThemeMode::dark : ThemeMode::light, false);
            QWidget window;
            QVERIFY(showDashboard(window, m_shop.owner, shot.width));
            save(window, QString::fromUtf8(shot.file));
        }
        ThemeController::instance()->setMode(ThemeMode::light, false);
    }

    void recentSalesScreenshot() {
        // A shop of its own with a fifth sale this month.
        const SeededShop shop = seedShop(*m_backend, QStringLiteral("recent@hardware.test"), QStringLiteral("Kampala Hardware"));
        StockItemDraft padlock;
        padlock.name = QStringLiteral("Padlock 50mm");
        padlock.category = QStringLiteral("Hardware");
        padlock.costPrice = 12'000;
        padlock.sellingPrice = 18'000;
        padlock.quantity = 40;
        const QString padlockId = run(StockApiClient().createItem(shop.owner.token, shop.owner.businessId, padlock)).id;
        PosSaleDraft sale;
        sale.customerName = QStringLiteral("Achieng Stores");
        // Four padlocks at 18,000 make 72,000, and the single cash payment below carries the same
        // amount, so the sale is paid in full. The stock of 40 covers the 4 sold.
        sale.amountPaid = 4 * 18'000;
        sale.items.append({padlockId, QStringLiteral("Padlock 50mm"), 4, 18'000, {}});
        PosSalePaymentDraft cash;
        cash.method = QStringLiteral("Cash");
        cash.amount = sale.amountPaid;
        sale.payments.append(cash);
        run(PosApiClient().createSale(shop.owner.token, shop.owner.businessId, sale));
        QWidget window;
        dashboard::DashboardPage* page = showDashboard(window, shop.owner, 1280);
        QVERIFY(page);
        QCOMPARE(page->summary()->recentSales.size(), 5);
        auto* card = page->findChild<QWidget*>(QStringLiteral("recentSalesCard"));
        QVERIFY(card != nullptr);
        // The card is grabbed directly and not through save, so the wait for a settled window has
        // to be made here.
        QVERIFY2(waitSettled(&window), "the dashboard never settled");
        saveImage(card->grab().toImage(), QStringLiteral("dashboard/recent-sales.png"));
        // Every column head lies inside the card, each beside the one before.
        const QList<QLabel*> heads = card->findChildren<QLabel*>(QStringLiteral("recentSalesHead"));
        QCOMPARE(heads.size(), 5);
        // QRect::right() is left + width - 1. A head that starts at 16 and is 100 wide ends at
        // 115, so the next may start at 115 or later, and in a card 600 wide a head must end
        // before 592. Starting from 0 also catches a first head that begins left of the card.
        int previousRight = 0;
        for (QLabel* head : heads) {
            const QRect inCard(head->mapTo(card, QPoint(0, 0)), head->size());
            QVERIFY2(inCard.right() < card->width() - 8, qPrintable(head->text()));
            QVERIFY2(inCard.left() >= previousRight, qPrintable(head->text()));
            // A label narrower than its text would clip it and still pass the two position checks,
            // so the width of the text is compared as well.
            QVERIFY2(head->fontMetrics().horizontalAdvance(head->text()) <= head->width(), qPrintable(head->text()));
            previousRight = inCard.right();
        }
    }

    void settingsScreenshots() {
        const struct {
            SettingsSection section;
            const char* file;
        } shots[] = {{SettingsSection::businessProfile, "settings/profile.png"},
                     {SettingsSection::drivers, "settings/printer-drivers.png"},
                     {SettingsSection::posTemplates, "settings/templates.png"},
                     {SettingsSection::receiptTemplates, "settings/receipt.png"},
                     {SettingsSection::notifications, "settings/notifications.png"},
                     {SettingsSection::apiKeys, "settings/api-keys.png"},
                     {SettingsSection::dangerZone, "settings/danger-zone.png"}};
        for (const auto& shot : shots) {
            QWidget window;
            showSettings(window, shot.section);
            // showSettings returns while the section may still be loading. QTRY_VERIFY keeps the
            // event loop turning between its tries, which the answers from the back end need; a
            // plain QVERIFY would look just once.
            QTRY_VERIFY(!stillLoading(&window));
            save(window, QString::fromUtf8(shot.file));
        }
    }

    void customPrinterScreenshot() {
        const RealBackend::Owner& o = m_shop.owner;
        BusinessSettingsUpdate printer;
        printer.receiptPrinterUrl = QStringLiteral("net://10.1.1.5:9100");
        printer.receiptPrinterName = QStringLiteral("Network Thermal (10.1.1.5:9100)");
        run(SettingsApiClient().updateSettings(o.token, o.businessId, printer));
        QWidget window;
        settings_ui::SettingsPage* page = showSettings(window, SettingsSection::receiptTemplates);
        QTRY_VERIFY(!stillLoading(&window));
        settings_ui::PrinterSelector* selector = nullptr;
        // The assignment is part of the condition, so each try searches anew and leaves the
        // selector it found in the variable.
        QTRY_VERIFY((selector = page->findChild<settings_ui::PrinterSelector*>()) != nullptr);
        QTRY_VERIFY(selector->customNetwork());
        QCOMPARE(selector->connectionType(), settings_ui::PrinterConnectionType::network);
        QCOMPARE(selector->netIpField()->text(), QStringLiteral("10.1.1.5"));
        QCOMPARE(selector->netPortField()->text(), QStringLiteral("9100"));
        // Scrolled so the selector and its custom panel fill the lower half.
        QVERIFY(waitSettled(&window));
        // Every scroll area above the selector is moved, not just the nearest, since an outer one
        // could still hide the panel. The margins ask for 50 px beside the port field and 160 px
        // above and below it. The wait before this gives the fields their final positions.
        for (QWidget* w = selector->parentWidget(); w != nullptr; w = w->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(selector->netPortField(), 50, 160);
            }
        }
        save(window, QStringLiteral("settings/custom-printer.png"));
    }

private:
    /// The owner's dashboard in `window`, `width` x 800, once loaded; null when it did not load.
    static dashboard::DashboardPage* showDashboard(QWidget& window, const RealBackend::Owner& owner, int width) {
        PageContext ctx;
        ctx.accessToken = owner.token;
        ctx.businessId = owner.businessId;
        window.setAutoFillBackground(true);
        auto* page = new dashboard::DashboardPage(ctx);
        // The spy is set up before the page is shown, so an early loadFinished is counted. wait()
        // sees only signals that arrive after it is called, which is why the count is tested
        // first: a load that had already finished would otherwise use up the whole timeout and
        // give null.
        QSignalSpy loaded(page, &dashboard::DashboardPage::loadFinished);
        (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
        // Adding the page to the layout makes it a child of the window, so the returned pointer is
        // good only as long as the caller's window.
        window.layout()->addWidget(page);
        window.resize(width, 800);
        window.show();
        if ((loaded.count() == 0 && !loaded.wait(kEventWaitMs)) || !page->summary()) {
            return nullptr;
        }
        return page;
    }

    /// The owner's settings page at `section` in `window`, 1280 x 800.
    settings_ui::SettingsPage* showSettings(QWidget& window, SettingsSection section) const {
        PageContext ctx;
        ctx.kind = PageKind::SettingsPage;
        ctx.accessToken = m_shop.owner.token;
        ctx.businessId = m_shop.owner.businessId;
        // sections() offers the danger zone to an owner only, and it is one of the sections
        // pictured.
        ctx.isOwner = true;
        ctx.section = section;
        window.setAutoFillBackground(true);
        auto* page = new settings_ui::SettingsPage(ctx);
        (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
        window.layout()->addWidget(page);
        window.resize(1280, 800);
        window.show();
        return page;
    }

    void save(QWidget& window, const QString& file) {
        // A null image means the window did not settle. A failed QVERIFY returns from save alone,
        // so the calling slot still goes on with its next picture.
        const QImage picture = grabSettled(&window, [&window] { return !stillLoading(&window); });
        QVERIFY2(!picture.isNull(), qPrintable(file + QStringLiteral(" never settled")));
        saveImage(picture, file);
    }

    void saveImage(const QImage& picture, const QString& file) {
        const QString path = QDir(m_dir).filePath(file);
        // QImage::save does not create folders, so the dashboard or settings folder is made first.
        // The file is written before the colours are counted, so a picture that fails as blank can
        // still be opened.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(picture.save(path));
        QVERIFY2(colourCount(picture) > 20, qPrintable(file + QStringLiteral(" is blank")));
    }

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    SeededShop m_shop;
    QTemporaryDir m_temp;
    QString m_dir;
};

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        // The fonts are loaded before a page is built, and the test object lives inside the lambda
        // so that its members are gone before runOnVirtualScreen returns.
        AppFonts::load();
        ScreensScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "screens_screenshot_test.moc"
