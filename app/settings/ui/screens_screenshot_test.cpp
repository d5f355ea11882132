// The dashboard and the settings sections drawn from real data on the real
// back end, written as the screenshots of these screens (light theme at
// 1280 x 800 unless named otherwise): each picture must hold the page's own
// content in the theme's colours, not a spinner or a blank page.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/dashboard/ui/dashboard_page.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/testing/shop_seed.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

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
        if (w->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace

class ScreensScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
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
        if (m_dir.isEmpty()) {
            m_dir = m_temp.path();
        }
    }

    void cleanupTestCase() {
        ThemeController::instance()->setMode(ThemeMode::light, false);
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
            ThemeController::instance()->setMode(shot.dark ? ThemeMode::dark : ThemeMode::light, false);
            PageContext ctx;
            ctx.accessToken = m_shop.owner.token;
            ctx.businessId = m_shop.owner.businessId;
            QWidget window;
            window.setAutoFillBackground(true);
            auto* page = new dashboard::DashboardPage(ctx);
            QSignalSpy loaded(page, &dashboard::DashboardPage::loadFinished);
            (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
            window.layout()->addWidget(page);
            window.resize(shot.width, 800);
            window.show();
            QVERIFY(loaded.count() > 0 || loaded.wait(20000));
            QVERIFY(page->summary());
            save(window, QString::fromUtf8(shot.file));
        }
        ThemeController::instance()->setMode(ThemeMode::light, false);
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
            PageContext ctx;
            ctx.kind = PageKind::SettingsPage;
            ctx.accessToken = m_shop.owner.token;
            ctx.businessId = m_shop.owner.businessId;
            ctx.isOwner = true;
            ctx.section = shot.section;
            QWidget window;
            window.setAutoFillBackground(true);
            auto* page = new settings_ui::SettingsPage(ctx);
            (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
            window.layout()->addWidget(page);
            window.resize(1280, 800);
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(!stillLoading(&window), 20000);
            QTest::qWait(50);
            save(window, QString::fromUtf8(shot.file));
        }
    }

private:
    void save(QWidget& window, const QString& file) {
        QCoreApplication::processEvents();
        const QImage picture = window.grab().toImage();
        const QString path = QDir(m_dir).filePath(file);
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
        AppFonts::load();
        ScreensScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "screens_screenshot_test.moc"
